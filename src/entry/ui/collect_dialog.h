#pragma once
// "到付运费及代收货款管理": the freight to collect and the collect-on-delivery amounts, on the
// CollectEditor model. The form takes the amounts only after "确定" passed both checks.
#include <QDialog>
#include <QLineEdit>
#include <optional>

#include "entry/pieces.h"
#include "platform/prompter.h"

namespace orvane::entry::ui {

class CollectDialog : public QDialog {
  Q_OBJECT
 public:
  CollectDialog(CollectEditor editor, platform::Prompter& prompter, QWidget* parent = nullptr);

  QLineEdit* amountBox() const { return amount_; }
  QLineEdit* freightBox() const { return amountc_; }
  QLineEdit* goodsTotalBox() const { return goodst_; }
  QLineEdit* goodsReturnBox() const { return goodsc_; }

  // "确定": closes with the amounts, or shows the check's message and stays open.
  bool confirm();
  // "重写": all four boxes 0.
  void rewrite();
  // The amounts the form takes; set once "确定" passed.
  const std::optional<CollectAmounts>& amounts() const { return amounts_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void push();

  CollectEditor editor_;
  platform::Prompter& prompter_;
  QLineEdit* amount_;
  QLineEdit* amountc_;
  QLineEdit* goodst_;
  QLineEdit* goodsc_;
  std::optional<CollectAmounts> amounts_;
};

}  // namespace orvane::entry::ui
