#pragma once
// The checkpoint scan form's window: the kind and language choices, the boxes, the lock,
// position, time, station-defaults and online labels, and the commands. Every action hands
// the boxes to the model (records::CheckpointForm), runs there and redraws the form; Enter in
// the waybill number box saves, so a scanner's Enter sends each scan on its way.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <array>
#include <map>

#include "platform/prompter.h"
#include "records/checkpoint_form.h"

namespace orvane::app::ui {
class FormKeys;
}

namespace orvane::records::ui {

class CheckpointFormView : public QWidget {
  Q_OBJECT
 public:
  CheckpointFormView(CheckpointForm& form, platform::Prompter& prompter, QWidget* parent = nullptr);

  CheckpointForm& form() { return form_; }
  QLineEdit* box(ScanBox which) const { return boxes_[static_cast<std::size_t>(which)]; }
  QAbstractButton* kindButton(int kind) const { return kinds_->button(kind); }
  QComboBox* languageBox() const { return language_; }
  QComboBox* exceptionBox() const { return exception_; }
  QLabel* titleLabel() const { return title_; }
  QLabel* courierLabel() const { return courierLabel_; }
  QAbstractButton* lockButton() const { return lock_; }
  QAbstractButton* positionButton() const { return position_; }
  QAbstractButton* onlineButton() const { return online_; }
  // The label actions and command buttons by caption: "时间:", "[默认运转信息]", "保存", "删除",
  // "新建", "刷新" (nullptr for another caption).
  QAbstractButton* button(const QString& caption) const;

  // The form's commands (also the page's).
  bool save();
  // Asks first; nothing for a new scan.
  void deleteShown();
  void newRecord();
  void loadScan(std::int32_t id);
  void chooseKind(int kind);

 signals:
  // Notices to the list: a scan saved, a scan deleted.
  void scanSaved(const orvane::store::CheckpointScan& scan);
  void scanRemoved(std::int32_t id);
  // "刷新": the page reloads its list.
  void refreshRequested();
  // What the page's flags depend on (a scan shown) may have changed.
  void stateChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build();
  QAbstractButton* makeAction(const QString& caption, std::function<void()> action);
  void pull();
  void redraw();
  void apply(const ScanUpdate& update);
  void focusBox(ScanBox which);

  CheckpointForm& form_;
  platform::Prompter& prompter_;
  std::array<QLineEdit*, kScanBoxCount> boxes_{};
  std::map<QString, QAbstractButton*> buttons_;
  QButtonGroup* kinds_ = nullptr;
  QComboBox* language_ = nullptr;
  QComboBox* exception_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* courierLabel_ = nullptr;
  QAbstractButton* lock_ = nullptr;
  QAbstractButton* position_ = nullptr;
  QAbstractButton* online_ = nullptr;
  app::ui::FormKeys* keys_ = nullptr;
};

}  // namespace orvane::records::ui
