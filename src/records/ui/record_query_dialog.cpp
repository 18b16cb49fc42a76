/*
 * Builds and runs the record query condition dialog. build() creates every field in focus order,
 * registers each line edit in texts_ by its Text index and each check box trio in groups_, and
 * lays them out in a two-pair grid. showConditions() and conditions() copy a RecordConditions into
 * and out of those widgets. The date button, date column switch, kind picker and phrase picker
 * only rewrite field text, and typing in the destination box refills the suggestion popup from the
 * base data. confirm() reads the conditions, builds the statement, writes the resulting dates
 * back, and then either warns and stays open or keeps the statement and accepts.
 */
#include "records/ui/record_query_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/form_keys.h"
#include "app/ui/settings_dialogs.h"
#include "entry/ui/form_support.h"
#include "entry/ui/suggestion_popup.h"
#include "records/ui/query_support.h"
#include "util/encoding.h"
#include "util/utf.h"

namespace orvane::records::ui {
namespace {

using entry::ui::fromQ;
using entry::ui::toQ;

// Popup text for one destination: the Chinese name, then the English name and the bracketed code
// only when each is present, all converted from GBK. A destination with both gives "name  english
// [code]"; one with neither gives the name alone.
QString destinationEntry(const server::Destination& d) {
  QString text = toQ(util::gbkToUtf16(d.chinese()));
  if (!d.english().empty()) text += QStringLiteral("  ") + toQ(util::gbkToUtf16(d.english()));
  if (!d.codeText().empty()) text += QStringLiteral("  [") + toQ(util::gbkToUtf16(d.codeText())) + QStringLiteral("]");
  return text;
}

// Puts the widgets, in the given order, in a zero-margin horizontal strip with a trailing stretch,
// so they stay packed to the left when the grid cell widens. The holder is parented to parent, so
// Qt owns it.
QWidget* row(QWidget* parent, std::initializer_list<QWidget*> widgets) {
  auto* holder = new QWidget(parent);
  auto* h = new QHBoxLayout(holder);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(4);
  for (QWidget* w : widgets) h->addWidget(w);
  h->addStretch(1);
  return holder;
}

// Right-aligned and vertically centred, so the caption sits against the field in the column to its
// right.
QLabel* caption(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}

}  // namespace

RecordQueryDialog::RecordQueryDialog(Setup setup, platform::Prompter& prompter, QWidget* parent)
    : QDialog(parent), setup_(std::move(setup)), prompter_(prompter) {
  // A missing base data or session is replaced by an empty one, so chooseKind, suggestDestinations
  // and confirm can dereference both pointers without a check.
  if (!setup_.baseData) setup_.baseData = std::make_shared<const server::BaseData>();
  if (!setup_.session) setup_.session = std::make_shared<const server::ServerSession>();
  setWindowTitle(toQ(kRecordDialogTitle));
  // build must run before showConditions, which writes through texts_, groups_ and the other
  // widget pointers that build fills.
  build();
  showConditions(setup_.conditions);
  // Enter moves on, Ctrl+Enter confirms; the destination pop-up sees Enter first.
  new app::ui::FormKeys(this, [this] { confirm(); });
  // Created after build so that the destination box exists. suggestDestinations fills suggested_
  // and the popup entries together, so a picked index points to the same position in suggested_.
  destinationPopup_ = new entry::ui::SuggestionPopup(text(Text::Destination), 5);
  connect(destinationPopup_, &entry::ui::SuggestionPopup::picked, this, [this](int i) {
    // The index is checked because suggested_ matches only the last set of entries. The box gets
    // the plain Chinese name, not the longer popup text.
    if (i >= 0 && static_cast<std::size_t>(i) < suggested_.size()) text(Text::Destination)->setText(suggested_[static_cast<std::size_t>(i)]);
  });
  // textEdited fires for user typing, not for setText, so filling the box from a pick or from
  // showConditions does not start a new round of suggestions.
  connect(text(Text::Destination), &QLineEdit::textEdited, this, &RecordQueryDialog::suggestDestinations);
}

RecordQueryDialog::~RecordQueryDialog() = default;

void RecordQueryDialog::build() {
  // Creates a line edit and stores it under its Text index for text(). The length is limited only
  // when maxChars is positive; the To and Kind boxes pass 0 and keep Qt's default.
  auto line = [this](Text which, int maxChars) {
    auto* e = new QLineEdit(this);
    if (maxChars > 0) e->setMaxLength(maxChars);
    texts_[static_cast<std::size_t>(which)] = e;
    return e;
  };
  // Creates the three check boxes of one group from its captions, in order, stores them in
  // groups_, and returns them as one row widget.
  auto boxes = [this](Group group, std::array<const char16_t*, 3> captions) {
    auto& g = groups_[static_cast<std::size_t>(group)];
    for (std::size_t i = 0; i < 3; ++i) g[i] = new QCheckBox(toQ(captions[i]), this);
    return row(this, {g[0], g[1], g[2]});
  };
  using L = RecordTextLimits;

  // Built in the order the focus moves through them.
  QLineEdit* waybill = line(Text::Waybill, L::waybill);
  pieces_ = new QSpinBox(this);
  // Negative counts are accepted as well as positive ones; conditions() passes the value unchanged
  // into RecordConditions::pieces.
  pieces_->setRange(-99999, 99999);
  dateButton_ = labelButton(QStringLiteral("日期"), this);
  QLineEdit* from = line(Text::From, L::date);
  QLineEdit* to = line(Text::To, 0);
  // Starts without a caption; showDateColumn gives it the caption and colour of the current date
  // column.
  switchButton_ = labelButton(QString(), this);
  kindButton_ = labelButton(QStringLiteral("(渠道)类别"), this);
  QLineEdit* kind = line(Text::Kind, 0);
  QWidget* types = boxes(Group::ItemType, {u"文件", u"包裹", u"防水袋"});
  QLineEdit* destination = line(Text::Destination, L::destination);
  QWidget* languages = boxes(Group::Language, {u"大陆", u"华语", u"外语"});
  unsettled_ = new QCheckBox(QStringLiteral("未核收"), this);
  settled_ = new QCheckBox(QStringLiteral("已核收"), this);
  QWidget* settlement = row(this, {unsettled_, settled_});
  QWidget* payWays = boxes(Group::PayWay, {u"月结", u"现付", u"到付"});
  state_ = new QComboBox(this);
  // One entry per state filter, so the combo index is the state number kept in
  // RecordConditions::state.
  for (int i = 0; i < kStateFilterCount; ++i) state_->addItem(toQ(stateFilterText(i)));
  payDir_ = new QComboBox(this);
  // Editable so that a code outside the list can be typed. NoInsert keeps typed text out of the
  // list. The combo's own line edit is registered as Text::PayDir, so showConditions and
  // conditions treat it like any other text field.
  payDir_->setEditable(true);
  payDir_->setInsertPolicy(QComboBox::NoInsert);
  payDir_->addItems({QString(), QStringLiteral("PP"), QStringLiteral("CC"), QStringLiteral("COD"), QStringLiteral("DP")});
  payDir_->lineEdit()->setMaxLength(L::payDir);
  texts_[static_cast<std::size_t>(Text::PayDir)] = payDir_->lineEdit();
  QLineEdit* sender = line(Text::Sender, L::sender);
  QLineEdit* department = line(Text::Department, L::department);
  QLineEdit* receiver = line(Text::Receiver, L::receiver);
  QLineEdit* phone = line(Text::Phone, L::phone);
  markButton_ = labelButton(QStringLiteral("标签"), this);
  QLineEdit* mark = line(Text::Mark, L::mark);
  reserveButton_ = labelButton(QStringLiteral("留用串"), this);
  QLineEdit* reserve = line(Text::Reserve, L::reserve);
  QLineEdit* transfer = line(Text::Transfer, L::transfer);
  QLineEdit* reference = line(Text::Reference, L::reference);
  QLineEdit* customs = line(Text::Customs, L::customs);
  resetButton_ = new QPushButton(QStringLiteral("重新输入 &Z"), this);
  confirmButton_ = new QPushButton(QStringLiteral("确认查询 &S"), this);
  // Enter in a field moves on: no button is the default.
  resetButton_->setAutoDefault(false);
  confirmButton_->setAutoDefault(false);

  // Each row holds two caption/field pairs: columns 0 and 2 hold captions or label buttons, and
  // columns 1 and 3 hold the fields.
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(6);
  int r = 0;
  grid->addWidget(caption(QStringLiteral("运单号"), this), r, 0);
  grid->addWidget(waybill, r, 1);
  grid->addWidget(caption(QStringLiteral("件数 (负非)"), this), r, 2);
  grid->addWidget(pieces_, r, 3);
  ++r;
  grid->addWidget(dateButton_, r, 0);
  grid->addWidget(row(this, {from, new QLabel(QStringLiteral("至"), this), to}), r, 1);
  // Spans columns 2 and 3 and stays left-aligned, since its caption changes with the date column.
  grid->addWidget(switchButton_, r, 2, 1, 2, Qt::AlignLeft);
  ++r;
  grid->addWidget(kindButton_, r, 0);
  grid->addWidget(kind, r, 1);
  grid->addWidget(caption(QStringLiteral("类型"), this), r, 2);
  grid->addWidget(types, r, 3);
  ++r;
  grid->addWidget(caption(QStringLiteral("目的地"), this), r, 0);
  grid->addWidget(destination, r, 1);
  grid->addWidget(caption(QStringLiteral("地域"), this), r, 2);
  grid->addWidget(languages, r, 3);
  ++r;
  grid->addWidget(caption(QStringLiteral("付款情况"), this), r, 0);
  grid->addWidget(settlement, r, 1);
  grid->addWidget(caption(QStringLiteral("方式"), this), r, 2);
  grid->addWidget(payWays, r, 3);
  ++r;
  grid->addWidget(caption(QStringLiteral("记录状态"), this), r, 0);
  grid->addWidget(state_, r, 1);
  grid->addWidget(caption(QStringLiteral("结算"), this), r, 2);
  grid->addWidget(payDir_, r, 3, Qt::AlignLeft);
  ++r;
  grid->addWidget(caption(QStringLiteral("发件人"), this), r, 0);
  grid->addWidget(sender, r, 1);
  grid->addWidget(caption(QStringLiteral("所属部门"), this), r, 2);
  grid->addWidget(department, r, 3);
  ++r;
  grid->addWidget(caption(QStringLiteral("收件人"), this), r, 0);
  grid->addWidget(receiver, r, 1);
  grid->addWidget(caption(QStringLiteral("收件电话"), this), r, 2);
  grid->addWidget(phone, r, 3);
  ++r;
  grid->addWidget(markButton_, r, 0);
  grid->addWidget(mark, r, 1);
  grid->addWidget(reserveButton_, r, 2);
  grid->addWidget(reserve, r, 3);
  ++r;
  grid->addWidget(caption(QStringLiteral("转单号"), this), r, 0);
  grid->addWidget(transfer, r, 1);
  grid->addWidget(caption(QStringLiteral("参考号"), this), r, 2);
  grid->addWidget(reference, r, 3);
  ++r;
  grid->addWidget(caption(QStringLiteral("报关号"), this), r, 0);
  grid->addWidget(customs, r, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(resetButton_);
  buttons->addWidget(confirmButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);

  connect(dateButton_, &QPushButton::clicked, this, &RecordQueryDialog::clickDate);
  connect(switchButton_, &QPushButton::clicked, this, &RecordQueryDialog::switchDateColumn);
  connect(kindButton_, &QPushButton::clicked, this, &RecordQueryDialog::chooseKind);
  connect(markButton_, &QPushButton::clicked, this, [this] { pickPhrase(Text::Mark); });
  connect(reserveButton_, &QPushButton::clicked, this, [this] { pickPhrase(Text::Reserve); });
  connect(resetButton_, &QPushButton::clicked, this, &RecordQueryDialog::reset);
  connect(confirmButton_, &QPushButton::clicked, this, [this] { confirm(); });
}

// Returns null for an index outside 0 to 2 instead of reading past the three boxes of a group.
QCheckBox* RecordQueryDialog::box(Group group, int index) const {
  if (index < 0 || index > 2) return nullptr;
  return groups_[static_cast<std::size_t>(group)][static_cast<std::size_t>(index)];
}

// Uses the injected clock when Setup::now is set, else local machine time. Every date default goes
// through here, so a fixed clock gives fixed presets.
util::CivilDateTime RecordQueryDialog::now() const { return setup_.now ? setup_.now() : util::localNow(); }

void RecordQueryDialog::showConditions(const RecordConditions& c) {
  auto set = [this](Text which, const std::u16string& value) { text(which)->setText(toQ(value)); };
  set(Text::Waybill, c.waybill);
  set(Text::From, c.from);
  set(Text::To, c.to);
  set(Text::Kind, c.kindName);
  set(Text::Destination, c.destination);
  set(Text::PayDir, c.payDir);
  set(Text::Sender, c.sender);
  set(Text::Department, c.department);
  set(Text::Receiver, c.receiver);
  set(Text::Phone, c.phone);
  set(Text::Mark, c.mark);
  set(Text::Reserve, c.reserve);
  set(Text::Transfer, c.transfer);
  set(Text::Reference, c.reference);
  set(Text::Customs, c.customs);
  pieces_->setValue(c.pieces);
  // Pointers to the three flag arrays in Group order (ItemType, Language, PayWay), so ticks[g]
  // lines up with groups_[g].
  const std::array<const std::array<bool, 3>*, 3> ticks = {&c.itemTypes, &c.languages, &c.payWays};
  for (std::size_t g = 0; g < 3; ++g)
    for (std::size_t i = 0; i < 3; ++i) groups_[g][i]->setChecked((*ticks[g])[i]);
  unsettled_->setChecked(c.unsettled);
  settled_->setChecked(c.settled);
  // An out-of-range state, such as -1 or kStateFilterCount, falls back to kStateFilterAll rather
  // than leaving the combo without a current item.
  state_->setCurrentIndex(c.state >= 0 && c.state < kStateFilterCount ? c.state : kStateFilterAll);
  // dateColumn_ must be set before showDateColumn, which reads it to caption and colour the
  // switch.
  dateColumn_ = c.dateColumn;
  showDateColumn();
}

// The inverse of showConditions. The state index is taken as the combo reports it.
RecordConditions RecordQueryDialog::conditions() const {
  RecordConditions c;
  auto get = [this](Text which) { return fromQ(text(which)->text()); };
  c.waybill = get(Text::Waybill);
  c.pieces = pieces_->value();
  c.from = get(Text::From);
  c.to = get(Text::To);
  c.dateColumn = dateColumn_;
  c.kindName = get(Text::Kind);
  c.destination = get(Text::Destination);
  c.payDir = get(Text::PayDir);
  c.sender = get(Text::Sender);
  c.department = get(Text::Department);
  c.receiver = get(Text::Receiver);
  c.phone = get(Text::Phone);
  c.mark = get(Text::Mark);
  c.reserve = get(Text::Reserve);
  c.transfer = get(Text::Transfer);
  c.reference = get(Text::Reference);
  c.customs = get(Text::Customs);
  std::array<std::array<bool, 3>*, 3> ticks = {&c.itemTypes, &c.languages, &c.payWays};
  for (std::size_t g = 0; g < 3; ++g)
    for (std::size_t i = 0; i < 3; ++i) (*ticks[g])[i] = groups_[g][i]->isChecked();
  c.unsettled = unsettled_->isChecked();
  c.settled = settled_->isChecked();
  c.state = state_->currentIndex();
  return c;
}

void RecordQueryDialog::showDateColumn() {
  switchButton_->setText(toQ(dateSwitchLabel(dateColumn_)));
  // The colour goes into a style sheet, and the border is removed so the button reads as a
  // coloured bold label.
  const QColor c = toQColor(dateSwitchColour(dateColumn_));
  switchButton_->setStyleSheet(QStringLiteral("QPushButton{border:none;padding:0 2px;color:%1;font-weight:bold}").arg(c.name()));
}

// For the business date, the next preset is worked out from the current From and To texts and
// today's date, so repeated clicks step through the presets. Any other column gets the two hours
// up to now. Both ends are written back.
void RecordQueryDialog::clickDate() {
  const util::CivilDateTime t = now();
  const util::DateRangeText range =
      dateColumn_ == DateColumn::Business
          ? util::nextDatePreset(util::utf16ToUtf8(fromQ(text(Text::From)->text())),
                                 util::utf16ToUtf8(fromQ(text(Text::To)->text())), t.date)
          : util::recentHours(t, 2);
  // The range arrives as std::string and is read with fromStdString, that is, as UTF-8.
  text(Text::From)->setText(QString::fromStdString(range.from));
  text(Text::To)->setText(QString::fromStdString(range.to));
}

void RecordQueryDialog::switchDateColumn() {
  // Order matters: the new column is shown first, and then clickDate chooses a range for it.
  // Switching therefore always replaces the From and To text.
  dateColumn_ = nextDateColumn(dateColumn_);
  showDateColumn();
  clickDate();
}

void RecordQueryDialog::chooseKind() {
  QStringList names;
  const server::BaseData& kinds = *setup_.baseData;
  for (std::size_t index : kinds.offeredKinds())
    if (index < kinds.kinds().size()) names << toQ(util::gbkToUtf16(kinds.kinds()[index].name));
  const int chosen = entry::ui::pickFromList(QStringLiteral("快递类别列表（双击选取！）"), names, this);
  // Any result outside names leaves the kind box unchanged.
  if (chosen >= 0 && chosen < names.size()) text(Text::Kind)->setText(names[chosen]);
}

void RecordQueryDialog::pickPhrase(Text which) {
  // The box is left as it is when the picker returns no phrase.
  if (auto phrase = app::ui::pickPrompt(setup_.prompts, this)) text(which)->setText(*phrase);
}

void RecordQueryDialog::suggestDestinations(const QString& typed) {
  suggested_.clear();
  QStringList entries;
  // The trimmed text is converted to GBK before the lookup. Blank input, or input that converts to
  // nothing, skips the lookup and leaves both lists empty.
  const std::string gbk = util::utf16ToGbk(fromQ(typed.trimmed()));
  if (!gbk.empty()) {
    for (const server::Destination* d : setup_.baseData->destinationSuggestions(gbk)) {
      suggested_.push_back(toQ(util::gbkToUtf16(d->chinese())));
      entries << destinationEntry(*d);
    }
  }
  // Called even when nothing matched, so an empty list replaces the previous suggestions.
  destinationPopup_->setEntries(entries);
}

void RecordQueryDialog::reset() {
  // Starts from the current values so that resetRecordConditions can keep what it keeps, then
  // shows the result.
  RecordConditions c = conditions();
  resetRecordConditions(c);
  showConditions(c);
}

bool RecordQueryDialog::confirm() {
  const RecordConditions c = conditions();
  const RecordQueryBuild build = buildRecordQuery(c, *setup_.session, *setup_.baseData, now().date);
  // The From and To boxes get the build's dates before the result is checked, so the user sees
  // them even when the range is refused.
  text(Text::From)->setText(toQ(build.from));
  text(Text::To)->setText(toQ(build.to));
  if (!build.ok()) {
    // All date errors come in one text under one caption. The dialog stays open, and statement_
    // keeps the statement of the last confirm that passed.
    prompter_.warning(util::utf16ToUtf8(build.errors), util::utf16ToUtf8(util::kDateErrorCaption));
    return false;
  }
  // statement_ is set only on success, and before accept() closes the dialog.
  statement_ = build.statement;
  accept();
  return true;
}

}  // namespace orvane::records::ui
