#pragma once
// The suggestion pop-up under a typing box (destinations, goods names): the owner fills it
// while the clerk types; Enter takes the first entry (and the form's Enter rule then moves
// on), Ctrl+1 ... Ctrl+n the first to n-th, a click any. The list never takes the focus, so
// typing goes on in the box.
#include <QLineEdit>
#include <QListWidget>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

#include "store/goods_dictionary.h"
#include "store/records.h"

namespace orvane::entry::ui {

class SuggestionPopup : public QObject {
  Q_OBJECT
 public:
  // Install after the form's key rules, so that the pop-up sees Enter first.
  SuggestionPopup(QLineEdit* box, int maxPicks);

  // Shows the entries under the box; an empty list hides it.
  void setEntries(const QStringList& entries);
  const QStringList& entries() const { return entries_; }
  bool isShown() const { return shown_; }
  void hide();
  QListWidget* list() const { return list_; }
  // Called with each new list (for a look of the owner's own).
  void setListStyler(std::function<void(QListWidget&)> styler) { styler_ = std::move(styler); }

 signals:
  // Entry `index` was taken; the pop-up is hidden already.
  void picked(int index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void take(int index);

  QLineEdit* box_;
  int maxPicks_;
  QStringList entries_;
  QPointer<QListWidget> list_;
  bool shown_ = false;
  std::function<void(QListWidget&)> styler_;
};

// The contact pop-up's look: rows 15 pixels high, the code in a left column 77 pixels wide and
// name and telephone after it, in "宋体" with "Arial Black" behind it.
void styleContactPopup(SuggestionPopup& popup);
// A contact as the contact pop-up lists it: code, a tab, name and telephone.
QString contactEntry(const store::ContactRecord& contact);

// A dictionary entry as the pop-ups list it: "中文名  English  [code]".
QString dictionaryEntry(const store::GoodsDictionary::Entry& entry);

// The goods-name pop-up of the goods and pieces dialogs: suggestions from the dictionary while
// the clerk types in `name`; a pick puts the Chinese name there, the English name into `alias`
// and the code into `code`.
SuggestionPopup* attachGoodsNamePopup(QLineEdit* name, QLineEdit* alias, QLineEdit* code,
                                      const store::GoodsDictionary& dictionary, int maxPicks);

}  // namespace orvane::entry::ui
