#pragma once
// The condition dialog of the server record query ("快件记录查询条件输入"): every condition of
// the statement, the date column switch with its colours, the quick date ranges of the "日期"
// label, the kind and phrase pickers, destination suggestions, "重新输入 &Z" (dates kept) and
// "确认查询 &S", which keeps the dialog open with every date error in one box.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/prompter.h"
#include "records/record_query.h"
#include "server/base_data.h"
#include "server/session.h"
#include "util/dates.h"

namespace orvane::entry::ui {
class SuggestionPopup;
}

namespace orvane::records::ui {

class RecordQueryDialog : public QDialog {
  Q_OBJECT
 public:
  struct Setup {
    RecordConditions conditions;                       // what the dialog opens with
    std::shared_ptr<const server::ServerSession> session;
    std::shared_ptr<const server::BaseData> baseData;  // kinds and destinations
    std::vector<std::u16string> prompts;               // the common phrases
    std::function<util::CivilDateTime()> now;          // the clock; the machine's when empty
  };

  enum class Text {
    Waybill, From, To, Kind, Destination, PayDir, Sender, Department, Receiver, Phone, Mark, Reserve,
    Transfer, Reference, Customs,
  };
  enum class Group { ItemType, Language, PayWay };

  RecordQueryDialog(Setup setup, platform::Prompter& prompter, QWidget* parent = nullptr);
  ~RecordQueryDialog() override;

  // The values as they stand in the dialog.
  RecordConditions conditions() const;
  // The statement (GBK) of the last confirm that passed.
  const std::string& statement() const { return statement_; }

  // "日期": the next preset of the business date, or the last two hours of a time column.
  void clickDate();
  // The switch label: the next date column, its caption and colour, then as "日期".
  void switchDateColumn();
  // "(渠道)类别": the kind picker; the chosen name goes into the kind box.
  void chooseKind();
  // "标签" and "留用串": the phrase picker; the chosen phrase goes into that box.
  void pickPhrase(Text box);
  // "重新输入 &Z".
  void reset();
  // "确认查询 &S": closes confirmed when the date range holds, else shows the errors
  // (caption "日期错误提示：") and stays open. True when it closed.
  bool confirm();

  QLineEdit* text(Text which) const { return texts_[static_cast<std::size_t>(which)]; }
  QCheckBox* box(Group group, int index) const;
  QCheckBox* unsettledBox() const { return unsettled_; }
  QCheckBox* settledBox() const { return settled_; }
  QSpinBox* piecesBox() const { return pieces_; }
  QComboBox* stateBox() const { return state_; }
  QPushButton* dateButton() const { return dateButton_; }
  QPushButton* switchButton() const { return switchButton_; }
  QPushButton* kindButton() const { return kindButton_; }
  QPushButton* markButton() const { return markButton_; }
  QPushButton* reserveButton() const { return reserveButton_; }
  QPushButton* resetButton() const { return resetButton_; }
  QPushButton* confirmButton() const { return confirmButton_; }
  DateColumn dateColumn() const { return dateColumn_; }
  entry::ui::SuggestionPopup* destinationPopup() const { return destinationPopup_; }

 private:
  void build();
  void showConditions(const RecordConditions& c);
  void showDateColumn();
  void suggestDestinations(const QString& typed);
  util::CivilDateTime now() const;

  Setup setup_;
  platform::Prompter& prompter_;
  std::string statement_;
  DateColumn dateColumn_ = DateColumn::Business;
  std::array<QLineEdit*, 15> texts_{};
  QComboBox* payDir_ = nullptr;
  std::array<std::array<QCheckBox*, 3>, 3> groups_{};
  QCheckBox* unsettled_ = nullptr;
  QCheckBox* settled_ = nullptr;
  QSpinBox* pieces_ = nullptr;
  QComboBox* state_ = nullptr;
  QPushButton* dateButton_ = nullptr;
  QPushButton* switchButton_ = nullptr;
  QPushButton* kindButton_ = nullptr;
  QPushButton* markButton_ = nullptr;
  QPushButton* reserveButton_ = nullptr;
  QPushButton* resetButton_ = nullptr;
  QPushButton* confirmButton_ = nullptr;
  entry::ui::SuggestionPopup* destinationPopup_ = nullptr;
  std::vector<QString> suggested_;  // Chinese names of the destinations offered
};

}  // namespace orvane::records::ui
