#pragma once
// "预录快件记录查询条件输入": the 16 condition texts of the uploaded pre-record query. The
// labels "业务日期" and "上传时间" fill their ranges (today - 2 days to today; now - 4 hours to
// now); "(渠道)类别" opens the kind picker, "标签" and "留用" the common phrases; Enter and Down move to the next text, Up to the previous one; Esc does not close.
#include <QDialog>
#include <QLineEdit>
#include <array>
#include <memory>
#include <vector>

#include "records/uploaded_query.h"
#include "server/base_data.h"
#include "util/dates.h"

namespace orvane::records::ui {

class UploadedQueryDialog : public QDialog {
  Q_OBJECT
 public:
  // `baseData` names the kinds of the picker (null: no picker); `prompts` are the common phrases.
  UploadedQueryDialog(const UploadedConditions& conditions, std::shared_ptr<const server::BaseData> baseData = nullptr,
                      std::vector<std::u16string> prompts = {}, QWidget* parent = nullptr);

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
  void chooseKind();
  void pickPhrase(UploadedField field);

  std::array<QLineEdit*, kUploadedFieldCount> boxes_{};
  std::shared_ptr<const server::BaseData> baseData_;
  std::vector<std::u16string> prompts_;
};

}  // namespace orvane::records::ui
