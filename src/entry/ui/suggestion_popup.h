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
};

}  // namespace orvane::entry::ui
