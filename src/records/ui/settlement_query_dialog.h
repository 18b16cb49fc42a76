#pragma once
// The condition dialog of the settlement query ("快件结算记录查询条件输入"): invoice number,
// the payment date range with the quick ranges of its label, the two entry types, the amount
// range and the clerk; "重新输入 &Z" keeps the dates, "确认查询 &S" keeps the dialog open with
// every date error in one box.
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "platform/prompter.h"
#include "records/settlement_query.h"
#include "server/session.h"
#include "util/dates.h"

namespace orvane::records::ui {

class SettlementQueryDialog : public QDialog {
  Q_OBJECT
 public:
  struct Setup {
    SettlementConditions conditions;
    std::shared_ptr<const server::ServerSession> session;
    std::function<util::CivilDateTime()> now;  // the clock; the machine's when empty
  };
  enum class Text { Invoice, From, To, AmountFrom, AmountTo, Clerk };

  SettlementQueryDialog(Setup setup, platform::Prompter& prompter, QWidget* parent = nullptr);

  SettlementConditions conditions() const;
  const std::string& statement() const { return statement_; }

  // "缴款日期": the next preset of the range.
  void clickDate();
  // "重新输入 &Z".
  void reset();
  // "确认查询 &S": closes confirmed when the range holds; else the errors under
  // "日期错误提示：" and the dialog stays. True when it closed.
  bool confirm();

  QLineEdit* text(Text which) const { return texts_[static_cast<std::size_t>(which)]; }
  QCheckBox* acknowledgedBox() const { return acknowledged_; }
  QCheckBox* clearingBox() const { return clearing_; }
  QPushButton* dateButton() const { return dateButton_; }
  QPushButton* resetButton() const { return resetButton_; }
  QPushButton* confirmButton() const { return confirmButton_; }

 private:
  void showConditions(const SettlementConditions& c);
  util::CivilDateTime now() const;

  Setup setup_;
  platform::Prompter& prompter_;
  std::string statement_;
  std::array<QLineEdit*, 6> texts_{};
  QCheckBox* acknowledged_ = nullptr;
  QCheckBox* clearing_ = nullptr;
  QPushButton* dateButton_ = nullptr;
  QPushButton* resetButton_ = nullptr;
  QPushButton* confirmButton_ = nullptr;
};

}  // namespace orvane::records::ui
