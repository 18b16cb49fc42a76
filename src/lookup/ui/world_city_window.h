#pragma once
// "世界城市查询选取[快查=>回车执行]": the world city list by country and region, and a quick
// search by city name. The reference data names the chosen country in the status line.
#include <QDialog>
#include <memory>

#include "lookup/address_book.h"
#include "server/base_data.h"

class QLabel;
class QLineEdit;
class QTreeWidget;

namespace orvane::lookup::ui {

class WorldCityWindow : public QDialog {
    Q_OBJECT
public:
    // The list and the reference data must outlive the window (the data may be null).
    WorldCityWindow(const WorldCityList& list, std::shared_ptr<const server::BaseData> baseData, QWidget* parent = nullptr);

    QLineEdit* searchBox() const { return search_; }
    QTreeWidget* countryList() const { return countries_; }
    QTreeWidget* regionList() const { return regions_; }
    QTreeWidget* cityList() const { return cities_; }
    QString status() const;

    void selectCountry(int country);
    // Enter in the search box.
    void search();

signals:
    void cityChosen(int entry);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void listCities(const std::vector<int>& entries);

    const WorldCityList& list_;
    std::shared_ptr<const server::BaseData> baseData_;
    QLineEdit* search_ = nullptr;
    QTreeWidget* countries_ = nullptr;
    QTreeWidget* regions_ = nullptr;
    QTreeWidget* cities_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* count_ = nullptr;
};

}  // namespace orvane::lookup::ui
