/*
 * Qt view of a ConsignmentForm model. It creates one box per entry of the field table and arranges
 * them in a title row, a main grid, receiver and sender groups and three switchable lower panels.
 * Each command first pulls every box and pick into the model, then calls one form method that
 * returns a FormUpdate. apply then writes the changed boxes back, refreshes picks, title,
 * indicator and locks, shows any error, moves focus and emits the record signals. Suggestion
 * pop-ups fill from the model or services as the clerk types. Modal dialogs edit copies of the
 * goods, pieces and collect editors, and only an accepted result goes back to the model. Scale
 * readings reach the weight box only while an unsaved record is shown.
 */
#include "entry/ui/consignment_form_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/form_keys.h"
#include "app/ui/settings_dialogs.h"
#include "entry/ui/collect_dialog.h"
#include "entry/ui/form_support.h"
#include "entry/ui/goods_dialog.h"
#include "entry/ui/pieces_dialog.h"
#include "entry/ui/suggestion_popup.h"
#include "entry/import_header.h"
#include "platform/paths.h"
#include "print/list_export.h"
#include "util/encoding.h"
#include "util/utf.h"

namespace orvane::entry::ui {
namespace {

using F = FieldId;

// Builds a pop-up line from the GBK-encoded parts of a destination. The Chinese name comes first,
// then the English name and then the code in brackets, each only when non-empty and each joined by
// two spaces.
QString destinationEntry(const server::Destination& d) {
  QString text = toQ(util::gbkToUtf16(d.chinese()));
  if (!d.english().empty()) text += QStringLiteral("  ") + toQ(util::gbkToUtf16(d.english()));
  if (!d.codeText().empty()) text += QStringLiteral("  [") + toQ(util::gbkToUtf16(d.codeText())) + QStringLiteral("]");
  return text;
}

// Label actions read as links, so that the clerk knows a click does something.
constexpr char kActionStyle[] =
    "QPushButton{border:none;padding:0 2px;color:#0000c0;text-decoration:underline;text-align:right}"
    "QPushButton:disabled{color:#808080;text-decoration:none}";

}  // namespace

ConsignmentFormView::ConsignmentFormView(ConsignmentForm& form, FormViewServices services, QWidget* parent)
    : QWidget(parent), form_(form), services_(services) {
  // build must run first, because the key rules, pop-ups and the initial apply all reach the boxes
  // through box().
  build();
  // Enter, Up and Down move between the fields (not inside the three several-line boxes);
  // Ctrl+Enter saves as Ctrl+S does.
  keys_ = new app::ui::FormKeys(this, [this] { save(); });
  actions_ = new KeyActions(this);
  actions_->bind(Qt::Key_S, Qt::ControlModifier, [this] { save(); });
  actions_->swallow(Qt::Key_Escape);
  // After the key rules: the pop-ups see Enter before the move to the next field.
  destinationPopup_ = new SuggestionPopup(static_cast<QLineEdit*>(box(F::DES)), 5);
  connect(destinationPopup_, &SuggestionPopup::picked, this, [this](int i) {
    // Indices outside the current suggestion list are ignored, so a pick never reads past
    // destinations_.
    if (i < 0 || i >= static_cast<int>(destinations_.size())) return;
    // Pulling first lets the model see every box as typed before pickDestination rewrites fields
    // from the pick.
    pull();
    apply(form_.pickDestination(destinations_[static_cast<std::size_t>(i)]));
  });
  goodsPopup_ = new SuggestionPopup(static_cast<QLineEdit*>(box(F::GOODS)), 5);
  connect(goodsPopup_, &SuggestionPopup::picked, this, [this](int i) {
    if (i < 0 || i >= static_cast<int>(goodsEntries_.size())) return;
    pull();
    apply(form_.pickGoodsName(goodsEntries_[static_cast<std::size_t>(i)]));
  });
  connect(static_cast<QLineEdit*>(box(F::DES)), &QLineEdit::textEdited, this,
          &ConsignmentFormView::suggestDestinations);
  connect(static_cast<QLineEdit*>(box(F::GOODS)), &QLineEdit::textEdited, this, &ConsignmentFormView::suggestGoods);
  // Contact pop-ups exist only when a contacts service is present, because suggestContacts calls
  // through services_.contacts without a check.
  if (services_.contacts) {
    attachContactPopup(F::RNAME, true, false);
    attachContactPopup(F::RPHONE, true, true);
    attachContactPopup(F::SNAME, false, false);
    attachContactPopup(F::SPHONE, false, true);
  }

  // Show everything the model holds.
  FormUpdate all;
  // Every changed bit is set and every flag raised, so the first apply fills all boxes, picks,
  // title and locks from the model.
  all.changed.set();
  all.picksChanged = all.titleChanged = all.locksChanged = true;
  apply(all);
}

// ---- building ------------------------------------------------------------------------------

QWidget* ConsignmentFormView::makeBox(FieldId id) {
  // Chooses the widget from the field table. Multi-line fields get a three-line plain-text box in
  // which Tab leaves the box. PAYDIR and MONEY get editable combos with fixed choices, where
  // NoInsert lets any typed text stand without adding it to the list. Every other field gets a
  // line edit.
  const FieldDef& def = fieldDef(id);
  QWidget* w = nullptr;
  if (def.multiLine) {
    auto* e = new QPlainTextEdit(this);
    e->setTabChangesFocus(true);
    e->setFixedHeight(e->fontMetrics().lineSpacing() * 3 + 10);
    w = e;
  } else if (id == F::PAYDIR || id == F::MONEY) {
    auto* c = new QComboBox(this);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    if (id == F::PAYDIR) c->addItems({QStringLiteral("PP"), QStringLiteral("CC")});
    else c->addItems({"USD", "CNY", "EUR", "HKD", "JPY", "GBP", "AUD", "CAD"});
    // A combo falls back to 3 characters when the field table gives no limit.
    c->lineEdit()->setMaxLength(def.maxChars > 0 ? def.maxChars : 3);
    w = c;
  } else {
    auto* e = new QLineEdit(this);
    if (def.maxChars > 0) e->setMaxLength(def.maxChars);
    w = e;
  }
  // Each box is named "field:" plus its numeric field id, and is stored in boxes_ at the slot
  // box() reads.
  w->setObjectName(QStringLiteral("field:") + QString::number(static_cast<int>(id)));
  boxes_[indexOf(id)] = w;
  return w;
}

QAbstractButton* ConsignmentFormView::makeAction(const QString& caption, std::function<void()> action, bool enabled) {
  // A label action never takes focus, so Tab and Enter navigation passes over it. A null action
  // leaves the button inert, and `enabled` false greys it out.
  auto* b = new QPushButton(caption, this);
  b->setFocusPolicy(Qt::NoFocus);
  b->setStyleSheet(QString::fromLatin1(kActionStyle));
  b->setCursor(Qt::PointingHandCursor);
  b->setEnabled(enabled);
  if (action) connect(b, &QPushButton::clicked, this, std::move(action));
  // Two labels share a caption (the receiver's and the sender's 短信): the first keeps it.
  if (!buttons_.count(caption)) buttons_[caption] = b;
  return b;
}

QWidget* ConsignmentFormView::labelFor(FieldId id) {
  auto* l = new QLabel(toQ(fieldDef(id).label), this);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}

void ConsignmentFormView::build() {
  // All boxes exist before any layout is built, because the layout lambdas fetch them through
  // box().
  for (const FieldDef& def : fieldTable()) makeBox(def.id);

  auto row = [this](std::initializer_list<QWidget*> widgets, int stretchAt = 0) {
    auto* h = new QHBoxLayout;
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);
    int i = 0;
    // Only the widget at index stretchAt grows. For example, row({lock, box}, 1) keeps the lock
    // button at its natural width and lets the box take the spare space.
    for (QWidget* w : widgets) h->addWidget(w, i++ == stretchAt ? 1 : 0);
    auto* holder = new QWidget(this);
    holder->setLayout(h);
    return holder;
  };
  // Each lock button is stored by its Lock value. refreshMarks later sets its marker text and
  // enables or disables the box that lock covers.
  auto lock = [this](Lock which) {
    auto* b = new QToolButton(this);
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRaise(true);
    connect(b, &QToolButton::clicked, this, [this, which] { apply(form_.toggleLock(which)); });
    locks_[static_cast<std::size_t>(which)] = b;
    return b;
  };
  auto prompt = [this](FieldId id, const QString& caption) {
    return makeAction(caption, [this, id] { promptInto(id); });
  };
  // A grid of label/box pairs: each entry is {label widget, box widget, column span of box}.
  struct Cell {
    QWidget* label;
    QWidget* box;
    int span = 1;
  };
  // Each cell puts its label at column c and its box from c+1 across span*2-1 columns; the next
  // cell starts at c+span*2. With three span-1 cells, labels sit in columns 0, 2 and 4 and boxes
  // in 1, 3 and 5. A span-3 cell's box runs across columns 1 to 5.
  auto grid = [](std::vector<std::vector<Cell>> rows) {
    auto* g = new QGridLayout;
    g->setContentsMargins(4, 2, 4, 2);
    g->setHorizontalSpacing(4);
    g->setVerticalSpacing(3);
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
      int c = 0;
      for (const Cell& cell : rows[static_cast<std::size_t>(r)]) {
        g->addWidget(cell.label, r, c);
        g->addWidget(cell.box, r, c + 1, 1, cell.span * 2 - 1);
        c += cell.span * 2;
      }
    }
    // Only the box columns 1, 3 and 5 stretch, so labels keep their natural width.
    for (int c = 1; c < 6; c += 2) g->setColumnStretch(c, 1);
    return g;
  };

  // Title and picks.
  title_ = new QLabel(this);
  QFont tf = title_->font();
  tf.setBold(true);
  tf.setPointSizeF(tf.pointSizeF() * 1.2);
  title_->setFont(tf);
  itemType_ = new QComboBox(this);
  // The combos list each name table in order, so a combo's index is the index stored in
  // FormValues.
  for (int i = 0; i < store::nameCount(store::NameTable::ItemType); ++i)
    itemType_->addItem(toQ(store::nameOf(store::NameTable::ItemType, i)));
  language_ = new QComboBox(this);
  for (int i = 0; i < store::nameCount(store::NameTable::Language); ++i)
    language_->addItem(toQ(store::nameOf(store::NameTable::Language, i)));
  payWay_ = new QComboBox(this);
  for (int i = 0; i < store::nameCount(store::NameTable::PayWay); ++i)
    payWay_->addItem(toQ(store::nameOf(store::NameTable::PayWay, i)));
  marked_ = new QCheckBox(QStringLiteral("标记"), this);
  // The picks and the mark take focus only by click, so keyboard navigation stays on the field
  // boxes.
  for (QWidget* w : std::initializer_list<QWidget*>{itemType_, language_, payWay_, marked_}) w->setFocusPolicy(Qt::ClickFocus);
  // activated fires only on the clerk's choice, not on the setCurrentIndex calls in refreshPicks.
  connect(payWay_, &QComboBox::activated, this, [this](int index) {
    pull();
    apply(form_.setPayWay(index));
  });
  indicator_ = new QLabel(this);

  auto* top = new QHBoxLayout;
  top->addWidget(title_, 1);
  top->addWidget(itemType_);
  top->addWidget(language_);
  top->addWidget(marked_);

  auto* mainGrid = grid({
      {{makeAction(QStringLiteral("类别"), [this] { chooseKind(); }),
        row({box(F::EMSKIND), makeAction(QStringLiteral("★"), nullptr, false)})},
       {labelFor(F::ITEM), box(F::ITEM)},
       {makeAction(QStringLiteral("重量"), [this] { openPiecesDialog(); }),
        row({box(F::WEIGHT), makeAction(QStringLiteral("电子秤"), nullptr, false)})}},
      {{prompt(F::ADDRFROM, QStringLiteral("出发地")), row({lock(Lock::Origin), box(F::ADDRFROM)}, 1)},
       {makeAction(QStringLiteral("费用"), nullptr, false),
        row({box(F::AMOUNT), makeAction(QStringLiteral(" $"), nullptr, false)})},
       {makeAction(QStringLiteral("付款"), [this] { openCollectDialog(); }), payWay_}},
      {{labelFor(F::DES), row({box(F::DES), indicator_})},
       {makeAction(QStringLiteral("运单号"), [this] { pull(); apply(form_.drawNewNumber()); }), row({lock(Lock::Number), box(F::NUM)}, 1)},
       {makeAction(QStringLiteral("日期"), [this] { apply(form_.cycleDate()); }), box(F::DATE)}},
  });

  auto* receiver = new QGroupBox(QStringLiteral("收件人信息"), this);
  receiver->setLayout(grid({
      {{labelFor(F::RNAME), row({lock(Lock::ReceiverName), box(F::RNAME), makeAction(QStringLiteral("名录"), nullptr, false)}, 1)},
       {makeAction(QStringLiteral("邮编"), nullptr, false), row({lock(Lock::ReceiverPost), box(F::RPOST)}, 1)},
       {labelFor(F::RIDCARD), box(F::RIDCARD)}},
      {{labelFor(F::RPHONE), box(F::RPHONE)},
       {labelFor(F::REMAIL), box(F::REMAIL)},
       {makeAction(QStringLiteral("短信"), [this] { pull(); apply(form_.copyPhoneToSms(true)); }), box(F::RSMS)}},
      {{labelFor(F::RUNIT), box(F::RUNIT), 3}},
      {{labelFor(F::RADDR), box(F::RADDR), 3}},
      {{labelFor(F::RCOUNTRY), box(F::RCOUNTRY)},
       {labelFor(F::RPROVINCE), box(F::RPROVINCE)},
       {makeAction(QStringLiteral("城市"), nullptr, false),
        row({box(F::RCITY), makeAction(QStringLiteral("[日本]"), nullptr, false)})}},
  }));
  auto* sender = new QGroupBox(QStringLiteral("发件人信息"), this);
  sender->setLayout(grid({
      {{labelFor(F::SNAME), row({lock(Lock::SenderName), box(F::SNAME), makeAction(QStringLiteral("名录"), nullptr, false)}, 1)},
       {labelFor(F::SPOST), row({lock(Lock::SenderPost), box(F::SPOST)}, 1)},
       {labelFor(F::SIDCARD), box(F::SIDCARD)}},
      {{labelFor(F::SPHONE), box(F::SPHONE)},
       {labelFor(F::SEMAIL), box(F::SEMAIL)},
       {makeAction(QStringLiteral("短信"), [this] { pull(); apply(form_.copyPhoneToSms(false)); }), box(F::SSMS)}},
      {{labelFor(F::SUNIT), box(F::SUNIT), 3}},
      {{labelFor(F::SADDR), box(F::SADDR), 3}},
      {{labelFor(F::SCOUNTRY), box(F::SCOUNTRY)},
       {labelFor(F::SPROVINCE), box(F::SPROVINCE)},
       {labelFor(F::SCITY), box(F::SCITY)}},
  }));

  auto* otherGrid = grid({
      {{prompt(F::MARK, QStringLiteral("标签")), box(F::MARK)},
       {labelFor(F::PAYDIR), box(F::PAYDIR)},
       {labelFor(F::DEPART), box(F::DEPART)}},
      {{makeAction(QStringLiteral("备注"),
                   [this] {
                     // A cancelled prompt returns nothing and leaves the memo alone. Otherwise the
                     // boxes are pulled first so the phrase is appended to the memo as typed.
                     if (auto phrase = app::ui::pickPrompt(services_.settings.prompts(), this)) {
                       pull();
                       apply(form_.appendRemark(fromQ(*phrase)));
                     }
                   }),
        box(F::MEMO), 3}},
  });

  // The lower panels: goods, extension, spare.
  panels_ = new QStackedWidget(this);
  auto* goods = new QWidget(this);
  goods->setLayout(grid({
      {{labelFor(F::GOODS), box(F::GOODS), 3}},
      {{labelFor(F::GOODSA), box(F::GOODSA), 3}},
      {{labelFor(F::GWEIGHT), box(F::GWEIGHT)}, {labelFor(F::GCODEA), box(F::GCODEA)}, {labelFor(F::GCODEB), box(F::GCODEB)}},
      {{labelFor(F::GCODEC), box(F::GCODEC)}, {labelFor(F::GCUSTOM), box(F::GCUSTOM)}, {labelFor(F::GCRATE), box(F::GCRATE)}},
      {{makeAction(QStringLiteral("数量"), [this] { openGoodsDialog(); }), box(F::QUANTITY)},
       {labelFor(F::GPRICE), box(F::GPRICE)},
       {labelFor(F::MONEY), box(F::MONEY)}},
      {{labelFor(F::ORIGIN), box(F::ORIGIN)}, {labelFor(F::DVALUE), box(F::DVALUE)}, {labelFor(F::IVALUE), box(F::IVALUE)}},
      {{prompt(F::TRANSNOTE, QStringLiteral("托运")), box(F::TRANSNOTE)},
       {prompt(F::PACK, QStringLiteral("包装")), box(F::PACK)},
       {labelFor(F::GUNIT), box(F::GUNIT)}},
  }));
  auto* extension = new QWidget(this);
  extension->setLayout(grid({
      {{labelFor(F::NO), box(F::NO)}, {labelFor(F::RNO), box(F::RNO)}, {labelFor(F::CNO), box(F::CNO)}},
      {{labelFor(F::CRESERVE), box(F::CRESERVE)}, {labelFor(F::IRESERVE), box(F::IRESERVE)}},
  }));
  auto* spare = new QWidget(this);
  spare->setLayout(grid({
      {{labelFor(F::BY1), box(F::BY1)}, {labelFor(F::BY2), box(F::BY2)}},
      {{labelFor(F::BY3), box(F::BY3)}, {labelFor(F::BY4), box(F::BY4)}},
      {{labelFor(F::BY5), box(F::BY5), 3}},
  }));
  // Panels are added in the order goods, extension, spare, which gives the indices 0, 1 and 2 that
  // focusField and the panel buttons use.
  panels_->addWidget(goods);
  panels_->addWidget(extension);
  panels_->addWidget(spare);

  fixedGoods_ = new QCheckBox(QStringLiteral("固定物品信息"), this);
  fixedGoods_->setFocusPolicy(Qt::ClickFocus);
  // The fixed-goods switch goes straight to the model with no apply, because it changes no box.
  connect(fixedGoods_, &QCheckBox::toggled, this, [this](bool on) { form_.setFixedGoods(on); });
  auto* panelButtons = new QHBoxLayout;
  const QString panelNames[] = {QStringLiteral("▼物品"), QStringLiteral("▼扩展"), QStringLiteral("▼备用")};
  for (int i = 0; i < 3; ++i) {
    panelButtons->addWidget(makeAction(panelNames[i], [this, i] { panels_->setCurrentIndex(i); }));
  }
  panelButtons->addStretch(1);
  panelButtons->addWidget(fixedGoods_);

  auto* commands = new QHBoxLayout;
  // Command buttons take no focus and are always registered under their caption, replacing any
  // label action of the same caption.
  auto command = [this, commands](const QString& caption, std::function<void()> action, bool enabled = true) {
    auto* b = new QPushButton(caption, this);
    b->setFocusPolicy(Qt::NoFocus);
    b->setEnabled(enabled);
    if (action) connect(b, &QPushButton::clicked, this, std::move(action));
    buttons_[caption] = b;
    commands->addWidget(b);
  };
  command(QStringLiteral("保存"), [this] { save(); });
  command(QStringLiteral("删除"), [this] { deleteShown(); });
  command(QStringLiteral("新建"), [this] { newRecord(); });
  // Quick scan printing: the page that hosts the form gives it its action.
  command(QStringLiteral("打印"), nullptr, false);
  commands->addStretch(1);
  command(QStringLiteral("导出Excel表头"), [this] { exportHeader(); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  layout->addLayout(top);
  layout->addLayout(mainGrid);
  layout->addWidget(receiver);
  layout->addWidget(sender);
  layout->addLayout(otherGrid);
  layout->addLayout(panelButtons);
  layout->addWidget(panels_);
  layout->addLayout(commands);
  layout->addStretch(1);

  // A click on the title opens the scan station; the weight box asks for the scale.
  title_->installEventFilter(this);
  title_->setCursor(Qt::PointingHandCursor);
  box(F::WEIGHT)->installEventFilter(this);

  // Tab order is the field table's order.
  QWidget* previous = nullptr;
  // Tab moves from each box to the next in the field table's order.
  for (const FieldDef& def : fieldTable()) {
    if (previous) QWidget::setTabOrder(previous, box(def.id));
    previous = box(def.id);
  }
}

// ---- the header workbook ---------------------------------------------------------------------

void ConsignmentFormView::setHeaderExport(print::WorkbookFactory factory, std::string home) {
  // An empty factory or home is allowed: exportHeader falls back to the default factory and the
  // current directory.
  services_.workbooks = std::move(factory);
  services_.home = std::move(home);
}

void ConsignmentFormView::exportHeader() {
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  // The desktop is used only when the platform reports one that exists as a directory.
  const bool haveDesktop = !desktop.isEmpty() && QFileInfo(desktop).isDir();
  // home is never empty here, since both branches give text, so back() has a character to test. A
  // home of "/data/app" becomes "/data/app/".
  std::string home = services_.home.empty() ? QDir::currentPath().toStdString() + "/" : services_.home;
  if (home.back() != '/') home += '/';
  const std::string path = headerExportPath(haveDesktop ? desktop.toStdString() : std::string(), home);
  // Without a usable desktop, the DATA_TEMP folder under home is created first.
  if (!haveDesktop) platform::makeDirectories(home + "DATA_TEMP");
  const print::WorkbookFactory factory =
      services_.workbooks ? services_.workbooks : print::defaultWorkbookFactory(&services_.prompter);
  std::string message;
  // The writer fills `message` in both cases; it is shown as information on success and as a
  // warning on failure.
  if (print::writeImportHeaderWorkbook(factory, path, message))
    services_.prompter.info(message, "");
  else
    services_.prompter.warning(message, "");
}

// ---- values between boxes and model -------------------------------------------------------

QString ConsignmentFormView::boxText(FieldId id) const {
  // Reads the text the way each widget kind holds it; a widget of any other kind reads as empty.
  QWidget* w = box(id);
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
  if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
    // Stored remarks and addresses separate their lines with CR LF.
    return p->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  }
  return {};
}

void ConsignmentFormView::setBoxText(FieldId id, const QString& text) {
  QWidget* w = box(id);
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->setText(text);
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    // setEditText shows the text even when it is not one of the combo's items.
    c->setEditText(text);
  } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
    QString t = text;
    // This is the reverse of boxText: "a\r\nb" is shown as "a\nb".
    p->setPlainText(t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  }
}

QAbstractButton* ConsignmentFormView::button(const QString& caption) const {
  auto it = buttons_.find(caption);
  return it == buttons_.end() ? nullptr : it->second;
}

void ConsignmentFormView::pull() {
  // Every field is copied, not just the edited ones, so the model sees all unsaved typing before
  // any command runs.
  for (const FieldDef& def : fieldTable()) form_.setText(def.id, fromQ(boxText(def.id)));
  FormValues& v = form_.values();
  v.itemType = itemType_->currentIndex();
  v.language = language_->currentIndex();
  v.payWay = payWay_->currentIndex();
  v.marked = marked_->isChecked();
}

void ConsignmentFormView::refreshPicks() {
  const FormValues& v = form_.values();
  for (auto [combo, value] : {std::pair{itemType_, v.itemType}, {language_, v.language}, {payWay_, v.payWay}}) {
    // The blocker keeps handlers from running while the view sets a pick from the model.
    const QSignalBlocker block(combo);
    // A stored value outside the combo's range clears the selection (index -1) rather than showing
    // a wrong item.
    combo->setCurrentIndex(value >= 0 && value < combo->count() ? value : -1);
  }
  const QSignalBlocker block(marked_);
  marked_->setChecked(v.marked);
}

void ConsignmentFormView::refreshMarks() {
  title_->setText(toQ(form_.title()));
  setTextColour(title_, form_.titleColour());
  const Indicator ind = form_.indicator();
  indicator_->setText(toQ(ind.mark));
  setTextColour(indicator_, ind.colour);
  for (std::size_t i = 0; i < kLockCount; ++i) {
    const Lock l = static_cast<Lock>(i);
    locks_[i]->setText(toQ(form_.lockMarker(l)));
    // A locked field's box is disabled, so pull still reads its text but the clerk cannot change
    // it.
    box(lockedField(l))->setEnabled(!form_.isLocked(l));
  }
}

void ConsignmentFormView::focusField(FieldId id) {
  QWidget* w = box(id);
  const FieldDef& def = fieldDef(id);
  // The panel that holds the field is raised before focusing, so a box on a hidden panel becomes
  // visible.
  if (def.panel == Panel::Extension) panels_->setCurrentIndex(1);
  else if (def.panel == Panel::Spare) panels_->setCurrentIndex(2);
  else if (def.panel == Panel::Goods) panels_->setCurrentIndex(0);
  w->setFocus(Qt::OtherFocusReason);
  // All text in a line edit is selected, so typing replaces the old value.
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
}

void ConsignmentFormView::apply(const FormUpdate& update) {
  const FormValues& v = form_.values();
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    // Only boxes flagged as changed are written, so every other box keeps the clerk's text.
    if (update.changed.test(i)) setBoxText(static_cast<FieldId>(i), toQ(v.text[i]));
  }
  if (update.picksChanged) refreshPicks();
  // The marks are refreshed on every apply, because a command can change title, indicator or locks
  // without setting a flag.
  refreshMarks();
  if (update.error) {
    showError(services_.prompter, *update.error);
  }
  if (update.focus) focusField(*update.focus);
  if (update.savedRecord) emit recordChanged(*update.savedRecord);
  if (update.removedId) emit recordRemoved(*update.removedId);
  // stateChanged is emitted after every apply, whether or not anything changed.
  emit stateChanged();
}

// ---- commands ------------------------------------------------------------------------------

bool ConsignmentFormView::save() {
  pull();
  const FormUpdate update = form_.save();
  apply(update);
  // After a successful save, focus returns to the first field, ready for the next consignment.
  if (update.ok()) focusField(F::EMSKIND);
  return update.ok();
}

void ConsignmentFormView::deleteShown() {
  // A negative shown id means no stored record is on the form, so there is nothing to delete and
  // no question is asked.
  if (form_.shownId() < 0) return;
  if (!services_.prompter.question(util::utf16ToUtf8(kDeleteQuestion), util::utf16ToUtf8(kConfirmCaption))) return;
  apply(form_.deleteShown());
}

void ConsignmentFormView::newRecord() {
  pull();
  apply(form_.resetForNew());
  focusField(F::EMSKIND);
}

void ConsignmentFormView::takeBoxes() {
  // Brings the model up to date with the boxes without running any command, then redraws title,
  // indicator and locks from it.
  pull();
  refreshMarks();
}

void ConsignmentFormView::loadRecord(std::int32_t id) { apply(form_.loadRecord(id)); }

void ConsignmentFormView::showServerRecord(const store::ShipmentRecord& record, std::vector<store::GoodsLine> goods,
                                           std::vector<store::PieceWeight> pieces) {
  apply(form_.showServerRecord(record, std::move(goods), std::move(pieces)));
}

void ConsignmentFormView::copyAll() {
  pull();
  apply(form_.copyAll());
}

void ConsignmentFormView::pasteAll() {
  pull();
  apply(form_.pasteAll());
}

void ConsignmentFormView::promptInto(FieldId id) {
  if (auto phrase = app::ui::pickPrompt(services_.settings.prompts(), this)) setBoxText(id, *phrase);
}

void ConsignmentFormView::chooseKind() {
  auto snapshot = services_.baseData.current();
  QStringList names;
  std::vector<std::u16string> kinds;
  // Offered indices past the end of the kind list are skipped. kinds and names are filled
  // together, so the chosen row indexes kinds directly.
  for (std::size_t index : snapshot->offeredKinds()) {
    if (index >= snapshot->kinds().size()) continue;
    kinds.push_back(util::gbkToUtf16(snapshot->kinds()[index].name));
    names << toQ(kinds.back());
  }
  const int chosen = pickFromList(QStringLiteral("快递类别列表（双击选取！）"), names, this);
  // A negative result means the list was closed without a choice.
  if (chosen < 0) return;
  pull();
  apply(form_.pickKind(kinds[static_cast<std::size_t>(chosen)]));
}

void ConsignmentFormView::suggestDestinations(const QString& text) {
  // The kind may have been typed rather than picked.
  form_.setText(F::EMSKIND, fromQ(boxText(F::EMSKIND)));
  destinations_ = form_.destinationSuggestions(fromQ(text));
  QStringList entries;
  for (const server::Destination& d : destinations_) entries << destinationEntry(d);
  destinationPopup_->setEntries(entries);
  if (entries.isEmpty()) static_cast<QLineEdit*>(box(F::DES))->end(false);
}

void ConsignmentFormView::suggestGoods(const QString& text) {
  goodsEntries_.clear();
  QStringList entries;
  // The typed text is trimmed and converted to GBK before the lookup. Empty text leaves the list
  // empty, which clears the pop-up.
  const std::string typed = util::utf16ToGbk(trimmed(fromQ(text)));
  if (!typed.empty()) {
    goodsEntries_ = services_.dictionary.suggestions(typed);
    for (const auto& e : goodsEntries_) entries << dictionaryEntry(e);
  }
  goodsPopup_->setEntries(entries);
}

SuggestionPopup* ConsignmentFormView::contactPopup(FieldId id) const {
  const auto it = contactPopups_.find(id);
  return it == contactPopups_.end() ? nullptr : it->second;
}

void ConsignmentFormView::attachContactPopup(FieldId id, bool receiver, bool byPhone) {
  auto* line = qobject_cast<QLineEdit*>(box(id));
  // Only line-edit boxes get a contact pop-up; any other widget kind is skipped.
  if (!line) return;
  auto* popup = new SuggestionPopup(line, store::kMaxSuggestions);
  styleContactPopup(*popup);
  contactPopups_[id] = popup;
  connect(line, &QLineEdit::textEdited, this,
          [this, popup, byPhone](const QString& text) { suggestContacts(popup, text, byPhone); });
  // `receiver` tells the model which side, receiver or sender, the picked contact fills.
  connect(popup, &SuggestionPopup::picked, this, [this, receiver](int i) { pickContact(i, receiver); });
}

void ConsignmentFormView::suggestContacts(SuggestionPopup* popup, const QString& text, bool byPhone) {
  const std::string typed = util::utf16ToGbk(trimmed(fromQ(text)));
  // contacts_ is shared by all four contact pop-ups and holds the list from the most recent edit.
  // A pick's index is read against that list.
  contacts_.clear();
  if (!typed.empty())
    contacts_ = byPhone ? services_.contacts->phoneSuggestions(typed) : services_.contacts->contactSuggestions(typed);
  QStringList entries;
  for (const store::ContactRecord& c : contacts_) entries << contactEntry(c);
  popup->setEntries(entries);
}

void ConsignmentFormView::pickContact(int index, bool receiver) {
  if (index < 0 || index >= static_cast<int>(contacts_.size())) return;
  // The contact is copied out before pull and pickContact run.
  const store::ContactRecord picked = contacts_[static_cast<std::size_t>(index)];
  pull();
  FormUpdate update = form_.pickContact(picked, receiver);
  const std::optional<FieldId> next = update.focus;
  update.focus.reset();
  apply(update);
  // After the key that picked has run its course: Enter would otherwise move on once more
  // from the box it was typed in.
  if (next) QTimer::singleShot(0, this, [this, f = *next] { focusField(f); });
}

// ---- dialogs -------------------------------------------------------------------------------

void ConsignmentFormView::openGoodsDialog() {
  pull();
  // summariseGoods is applied before the dialog opens, so the editor copy starts from the model's
  // current goods.
  apply(form_.summariseGoods());
  GoodsDialog dialog(form_.goodsEditor(), services_.dictionary, services_.prompter, this);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  // Focus returns to the quantity box whether the dialog was accepted or cancelled.
  focusField(F::QUANTITY);
  if (!accepted) return;
  pull();
  apply(form_.acceptGoods(dialog.editor()));
}

void ConsignmentFormView::openPiecesDialog() {
  pull();
  PiecesDialog dialog(form_.piecesEditor(), services_.dictionary, services_.prompter, this);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  focusField(F::WEIGHT);
  if (!accepted) return;
  pull();
  apply(form_.acceptPieces(dialog.editor()));
}

void ConsignmentFormView::openCollectDialog() {
  pull();
  CollectDialog dialog(form_.collectEditor(), services_.prompter, this);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  focusField(F::AMOUNT);
  // Amounts are taken only when the dialog was accepted and confirm stored them.
  if (!accepted || !dialog.amounts()) return;
  apply(form_.acceptCollect(*dialog.amounts()));
}

void ConsignmentFormView::saveDialogPictures(const QString& dir) {
  // The dialog is shown, resized to fit if asked, and given one event pass to lay out and paint.
  // It is then grabbed to "<name>.png" in `dir` and hidden again.
  auto picture = [&dir](QDialog& dialog, const char* name, bool fit = false) {
    dialog.show();
    if (fit) dialog.adjustSize();
    QCoreApplication::processEvents();
    dialog.grab().save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    dialog.hide();
  };
  pull();
  {
    GoodsLinesEditor editor = form_.goodsEditor();
    const std::pair<const char16_t*, const char16_t*> samples[] = {{u"T恤衫", u"2"}, {u"棒球帽", u"1"}};
    for (const auto& [name, quantity] : samples) {
      // Samples are added only until the copy holds two rows. A record that already has one goods
      // line gets only the first sample.
      if (editor.rows().size() >= 2) break;
      editor.edit().name = name;
      editor.edit().quantity = quantity;
      editor.edit().price = u"10.00";
      (void)editor.addOrUpdate();
    }
    // Each dialog works on an editor copy and is never accepted, so the pictures leave the form's
    // model unchanged.
    GoodsDialog dialog(std::move(editor), services_.dictionary, services_.prompter, this);
    picture(dialog, "goods");
  }
  {
    PiecesEditor editor(form_.pieces(), 3, services_.baseData.current()->volumetricLetter());
    const std::array<std::array<const char16_t*, 4>, 2> samples{{{u"2.5", u"40", u"30", u"20"}, {u"1.2", u"20", u"20", u"10"}}};
    for (const auto& s : samples) {
      if (editor.pieces().size() >= 2) break;
      editor.edit().weight = s[0];
      editor.edit().length = s[1];
      editor.edit().width = s[2];
      editor.edit().height = s[3];
      (void)editor.confirmPiece();
    }
    PiecesDialog dialog(std::move(editor), services_.dictionary, services_.prompter, this);
    picture(dialog, "pieces");
  }
  {
    CollectAmounts amounts = form_.collect();
    amounts.amount = 80;
    amounts.goodst = 500;
    CollectDialog dialog(CollectEditor(2, amounts), services_.prompter, this);
    picture(dialog, "collect", true);
  }
}

// ---- the scale ------------------------------------------------------------------------------

bool ConsignmentFormView::eventFilter(QObject* watched, QEvent* event) {
  // The press on the title is consumed and becomes titleClicked.
  if (watched == title_ && event->type() == QEvent::MouseButtonPress) {
    emit titleClicked();
    return true;
  }
  // Focus entering the weight box while an unsaved record is shown clears the scale display and
  // asks for a reading. The event is still passed on, so the box takes focus normally.
  if (watched == box(F::WEIGHT) && event->type() == QEvent::FocusIn && form_.shownId() == -1) {
    scaleDisplay_.reset();
    emit weightBoxEntered();
  }
  return QWidget::eventFilter(watched, event);
}

void ConsignmentFormView::showScaleReading(int grams) {
  // Readings are ignored while a stored record is shown. When show returns no text, the weight box
  // keeps its value.
  if (form_.shownId() != -1) return;
  if (const auto text = scaleDisplay_.show(grams)) setBoxText(F::WEIGHT, QString::fromStdString(*text));
}

}  // namespace orvane::entry::ui
