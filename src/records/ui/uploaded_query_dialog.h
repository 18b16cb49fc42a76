#pragma once
// "预录快件记录查询条件输入": the 16 condition texts of the uploaded pre-record query. The
// labels "业务日期" and "上传时间" fill their ranges (today - 2 days to today; now - 4 hours to
// now); Enter and Down move to the next text, Up to the previous one; Esc does not close.
#include <QDialog>
#include <QLineEdit>
#include <array>

#include "records/uploaded_query.h"
#include "util/dates.h"

namespace orvane::records::ui {

class UploadedQueryDialog : public QDialog {
  Q_OBJECT
 public:
  UploadedQueryDialog(const UploadedConditions& conditions, QWidget* parent = nullptr);

  UploadedConditions conditions() const;
  QLineEdit* box(UploadedField field) const { return boxes_[static_cast<std::size_t>(field)]; }
  // The label clicks, with the clock passed in.
  void fillBusinessDates(const util::CivilDate& today);
  void fillUploadTimes(const util::CivilDateTime& now);
  // "重新输入 &Z".
  void clearAll();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::array<QLineEdit*, kUploadedFieldCount> boxes_{};
};

}  // namespace orvane::records::ui
