/*
 * Builds the settlement-query condition dialog: six line edits stored in texts_ by their Text
 * index, two entry-type boxes, the date-preset button and the reset and confirm buttons, laid out
 * as a caption/field grid. The constructor fills every field from setup_.conditions through
 * showConditions, and conditions() reads them back. confirm() hands the read conditions, the
 * session and today's date to buildSettlementQuery. It writes the normalised dates back into From
 * and To, then either warns with the errors and stays open, or keeps the statement and accepts.
 * now() prefers the injected clock to the machine's.
 */
#include "records/ui/settlement_query_dialog.h"

#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/form_keys.h"
#include "entry/ui/form_support.h"
#include "records/ui/query_support.h"
#include "util/numbers.h"
#include "util/utf.h"

namespace orvane::records::ui {
namespace {

using entry::ui::fromQ;
using entry::ui::toQ;

QLabel* caption(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}

// Zero is shown as a bare "0"; any other value goes through util::formatFixed with two places.
// Since conditions() also reads an empty or unreadable field as 0, an empty field and "0" mean the
// same condition.
QString amountText(double value) {
  return value == 0 ? QStringLiteral("0") : QString::fromStdString(util::formatFixed(value, 2));
}

}  // namespace

SettlementQueryDialog::SettlementQueryDialog(Setup setup, platform::Prompter& prompter, QWidget* parent)
    : QDialog(parent), setup_(std::move(setup)), prompter_(prompter) {
  // A missing session is replaced by a default one, so confirm() can dereference setup_.session
  // without a check.
  if (!setup_.session) setup_.session = std::make_shared<const server::ServerSession>();
  setWindowTitle(toQ(kSettlementDialogTitle));
  // Each edit is registered in texts_ at its enum index; text(which) relies on all six being
  // created here before showConditions runs. A limit of 0 or less keeps Qt's default maximum
  // length.
  auto line = [this](Text which, int maxChars) {
    auto* e = new QLineEdit(this);
    if (maxChars > 0) e->setMaxLength(maxChars);
    texts_[static_cast<std::size_t>(which)] = e;
    return e;
  };
  using L = SettlementTextLimits;
  QLineEdit* invoice = line(Text::Invoice, L::invoice);
  dateButton_ = labelButton(QStringLiteral("缴款日期"), this);
  QLineEdit* from = line(Text::From, L::date);
  QLineEdit* to = line(Text::To, L::date);
  acknowledged_ = new QCheckBox(QStringLiteral("核收"), this);
  clearing_ = new QCheckBox(QStringLiteral("清缴"), this);
  QLineEdit* amountFrom = line(Text::AmountFrom, 15);
  QLineEdit* amountTo = line(Text::AmountTo, 15);
  // Amounts are typed the one way the statement writes them, whatever the desktop's language.
  for (QLineEdit* amount : {amountFrom, amountTo}) {
    // Accepts 0 to 999999999.99 with at most two decimals, so negative amounts and a third decimal
    // cannot be typed.
    auto* v = new QDoubleValidator(0, 999999999.99, 2, amount);
    v->setLocale(QLocale::c());
    v->setNotation(QDoubleValidator::StandardNotation);
    amount->setValidator(v);
  }
  QLineEdit* clerk = line(Text::Clerk, L::clerk);
  resetButton_ = new QPushButton(QStringLiteral("重新输入 &Z"), this);
  confirmButton_ = new QPushButton(QStringLiteral("确认查询 &S"), this);
  // Neither button becomes the default on focus, so Enter does not press whichever button has
  // focus; the FormKeys object made at the end of the constructor is given confirm() instead.
  resetButton_->setAutoDefault(false);
  confirmButton_->setAutoDefault(false);

  // Puts two fields side by side with "至" between them, with no margins so the pair lines up with
  // the single fields in the grid.
  auto pair = [this](QWidget* a, QWidget* b) {
    auto* holder = new QWidget(this);
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(a);
    h->addWidget(new QLabel(QStringLiteral("至"), this));
    h->addWidget(b);
    return holder;
  };
  auto* types = new QWidget(this);
  auto* typesLayout = new QHBoxLayout(types);
  typesLayout->setContentsMargins(0, 0, 0, 0);
  typesLayout->addWidget(acknowledged_);
  typesLayout->addWidget(clearing_);
  typesLayout->addStretch(1);

  auto* grid = new QGridLayout;
  grid->addWidget(caption(QStringLiteral("发票号"), this), 0, 0);
  grid->addWidget(invoice, 0, 1);
  grid->addWidget(dateButton_, 1, 0);
  grid->addWidget(pair(from, to), 1, 1);
  grid->addWidget(caption(QStringLiteral("类别"), this), 2, 0);
  grid->addWidget(types, 2, 1);
  grid->addWidget(caption(QStringLiteral("金额"), this), 3, 0);
  grid->addWidget(pair(amountFrom, amountTo), 3, 1);
  grid->addWidget(caption(QStringLiteral("经办人"), this), 4, 0);
  grid->addWidget(clerk, 4, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(resetButton_);
  buttons->addWidget(confirmButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);

  connect(dateButton_, &QPushButton::clicked, this, &SettlementQueryDialog::clickDate);
  connect(resetButton_, &QPushButton::clicked, this, &SettlementQueryDialog::reset);
  connect(confirmButton_, &QPushButton::clicked, this, [this] { confirm(); });
  // Runs only after every widget exists, since showConditions touches all six edits and both
  // boxes.
  showConditions(setup_.conditions);
  new app::ui::FormKeys(this, [this] { confirm(); });
}

util::CivilDateTime SettlementQueryDialog::now() const { return setup_.now ? setup_.now() : util::localNow(); }

void SettlementQueryDialog::showConditions(const SettlementConditions& c) {
  text(Text::Invoice)->setText(toQ(c.invoice));
  text(Text::From)->setText(toQ(c.from));
  text(Text::To)->setText(toQ(c.to));
  text(Text::AmountFrom)->setText(amountText(c.amountFrom));
  text(Text::AmountTo)->setText(amountText(c.amountTo));
  text(Text::Clerk)->setText(toQ(c.clerk));
  acknowledged_->setChecked(c.acknowledged);
  clearing_->setChecked(c.clearing);
}

SettlementConditions SettlementQueryDialog::conditions() const {
  SettlementConditions c;
  c.invoice = fromQ(text(Text::Invoice)->text());
  c.from = fromQ(text(Text::From)->text());
  c.to = fromQ(text(Text::To)->text());
  // Trimmed before parsing; text that does not parse, including an empty field, becomes 0.
  c.amountFrom = util::parseDecimal(fromQ(text(Text::AmountFrom)->text().trimmed())).value_or(0);
  c.amountTo = util::parseDecimal(fromQ(text(Text::AmountTo)->text().trimmed())).value_or(0);
  c.clerk = fromQ(text(Text::Clerk)->text());
  c.acknowledged = acknowledged_->isChecked();
  c.clearing = clearing_->isChecked();
  return c;
}

void SettlementQueryDialog::clickDate() {
  // The current From/To text and today's date decide the next preset; both fields are replaced
  // with the preset's range.
  const util::DateRangeText range = util::nextDatePreset(util::utf16ToUtf8(fromQ(text(Text::From)->text())),
                                                         util::utf16ToUtf8(fromQ(text(Text::To)->text())), now().date);
  text(Text::From)->setText(QString::fromStdString(range.from));
  text(Text::To)->setText(QString::fromStdString(range.to));
}

void SettlementQueryDialog::reset() {
  // Starts from the fields as they stand, so whatever resetSettlementConditions leaves untouched
  // survives the reset.
  SettlementConditions c = conditions();
  resetSettlementConditions(c);
  showConditions(c);
}

bool SettlementQueryDialog::confirm() {
  const SettlementQueryBuild build = buildSettlementQuery(conditions(), *setup_.session, now().date);
  // The dates the build worked with are written back even on failure, so the fields match what the
  // error text refers to.
  text(Text::From)->setText(toQ(build.from));
  text(Text::To)->setText(toQ(build.to));
  if (!build.ok()) {
    prompter_.warning(util::utf16ToUtf8(build.errors), util::utf16ToUtf8(util::kDateErrorCaption));
    return false;
  }
  // statement_ is set only on success; a caller reads statement() after the dialog was accepted.
  statement_ = build.statement;
  accept();
  return true;
}

}  // namespace orvane::records::ui
