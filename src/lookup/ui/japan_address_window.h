#pragma once
// "日本地址查询选取及翻译": browse the Japanese address book (prefecture → city → postcode) or
// find a postcode, and hand the chosen entry to the entry form. Modeless, made once and then
// only shown and hidden; closing hides it.
#include <QDialog>
#include <functional>

#include "lookup/address_book.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace orvane::lookup::ui {

class JapanAddressWindow : public QDialog {
    Q_OBJECT
public:
    // `beep(hz, ms)` sounds when a postcode is not found (the platform beep unless a test
    // gives its own). The book must outlive the window.
    JapanAddressWindow(const JapanAddressBook& book, std::function<void(int, int)> beep = {}, QWidget* parent = nullptr);

    QLineEdit* postcodeBox() const { return postcode_; }
    QTreeWidget* prefectureList() const { return prefectures_; }
    QTreeWidget* cityList() const { return cities_; }
    QTreeWidget* postcodeList() const { return postcodes_; }
    int chosenEntry() const { return chosen_; }
    bool returnsJapanese() const { return returnJapanese_; }

    // Enter in the postcode box: find it and show it, or select the text and beep.
    void findTypedPostcode();
    // "确认关闭": hands the chosen entry over (when there is one) and hides the window.
    void confirm();

signals:
    // The chosen postcode entry and whether the address is wanted in Japanese.
    void entryChosen(int index, bool japanese);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillPrefectures();
    void fillCities(int prefecture);
    void fillPostcodes(int city);
    QString name(const AddressEntry& e) const;
    void switchListLanguage();

    const JapanAddressBook& book_;
    std::function<void(int, int)> beep_;
    QLineEdit* postcode_ = nullptr;
    QPushButton* listLanguage_ = nullptr;
    QPushButton* returnLanguage_ = nullptr;
    QTreeWidget* prefectures_ = nullptr;
    QTreeWidget* cities_ = nullptr;
    QTreeWidget* postcodes_ = nullptr;
    bool listJapanese_ = true;
    bool returnJapanese_ = false;
    int shownPrefecture_ = -1;
    int shownCity_ = -1;
    int chosen_ = -1;
};

}  // namespace orvane::lookup::ui
