/*
 * Builds the pieces dialog over a PiecesEditor it holds by value, with the same pull, command,
 * push cycle. pull copies the boxes into the editor's edit record, and then the editor confirms,
 * re-enters, selects or closes. push rewrites the boxes, the table, the caption, and the volume
 * and total lines, then focuses the weight box. A refusal goes through showOutcome, which shows
 * any error and focuses the box the editor names, without redrawing. Typing in length, width or
 * height recomputes only the volume line.
 */
#include "entry/ui/pieces_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/form_keys.h"
#include "entry/ui/form_support.h"
#include "entry/ui/suggestion_popup.h"
#include "util/encoding.h"

namespace orvane::entry::ui {
namespace {

// These are widths in dialog units, scaled by 3/2 like the goods table; only the first sixteen
// columns get a set width.
constexpr std::array<int, 16> kColumnWidths{36, 55, 55, 30, 30, 30, 36, 80, 55, 55, 60, 60, 100, 80, 80, 80};

// Turns the PieceBox an outcome names for focus into this dialog's Box. Dimensions maps to the
// length box, the first of the three, and an unmatched value falls back to weight.
PiecesDialog::Box boxOf(PieceBox b) {
  switch (b) {
    case PieceBox::Percent: return PiecesDialog::Percent;
    case PieceBox::Weight: return PiecesDialog::Weight;
    case PieceBox::Dimensions: return PiecesDialog::Length;
    case PieceBox::Add: return PiecesDialog::Add;
    case PieceBox::Goods: return PiecesDialog::Goods;
    case PieceBox::Alias: return PiecesDialog::Alias;
    case PieceBox::CodeA: return PiecesDialog::CodeA;
    case PieceBox::CodeB: return PiecesDialog::CodeB;
    case PieceBox::CodeC: return PiecesDialog::CodeC;
    case PieceBox::Quantity: return PiecesDialog::Quantity;
    case PieceBox::Price: return PiecesDialog::Price;
    case PieceBox::Custom: return PiecesDialog::Custom;
    case PieceBox::Rate: return PiecesDialog::Rate;
  }
  return PiecesDialog::Weight;
}

}  // namespace

PiecesDialog::PiecesDialog(PiecesEditor editor, const store::GoodsDictionary& dictionary,
                           platform::Prompter& prompter, QWidget* parent)
    : QDialog(parent), editor_(std::move(editor)), dictionary_(dictionary), prompter_(prompter) {
  setWindowTitle(toQ(kPiecesDialogTitle));
  for (auto& b : boxes_) b = new QLineEdit(this);
  // Weight takes up to 12 characters, the six short boxes 5, and the goods text boxes 62. Price,
  // Custom and Rate keep QLineEdit's default limit.
  boxes_[Weight]->setMaxLength(12);
  for (Box b : {Percent, Length, Width, Height, Add, Quantity}) boxes_[b]->setMaxLength(5);
  for (Box b : {Goods, Alias, CodeA, CodeB, CodeC}) boxes_[b]->setMaxLength(62);
  // Tab order follows the Box enum, not the layout rows.
  for (int i = 1; i < kBoxCount; ++i)
    QWidget::setTabOrder(boxes_[static_cast<std::size_t>(i - 1)], boxes_[static_cast<std::size_t>(i)]);

  auto label = [this](const char16_t* text) {
    auto* l = new QLabel(toQ(text), this);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
  };
  auto line = [this](std::initializer_list<QWidget*> widgets) {
    auto* h = new QHBoxLayout;
    for (QWidget* w : widgets) h->addWidget(w);
    h->addStretch(1);
    return h;
  };
  caption_ = new QLabel(this);
  QFont cf = caption_->font();
  cf.setBold(true);
  // The caption is bold at 1.2 times the font size; push sets its text and colour from the editor.
  cf.setPointSizeF(cf.pointSizeF() * 1.2);
  caption_->setFont(cf);
  divisor_ = new QLabel(this);
  volume_ = new QLabel(this);
  total_ = new QLabel(this);
  auto* confirm1 = new QPushButton(QStringLiteral("确认当前件&S"), this);
  auto* confirm2 = new QPushButton(QStringLiteral("确认当前件&S"), this);
  auto* reenter = new QPushButton(QStringLiteral("重输&D"), this);
  auto* ok = new QPushButton(QStringLiteral("确认数据关闭 &C"), this);
  // The two identical confirm buttons, one beside 加 and one at the bottom, both run confirmPiece.
  // Only the first is auto-default.
  for (QPushButton* b : {confirm1, confirm2}) connect(b, &QPushButton::clicked, this, [this] { confirmPiece(); });
  connect(reenter, &QPushButton::clicked, this, [this] { reenterPiece(); });
  connect(ok, &QPushButton::clicked, this, [this] { confirmAndClose(); });
  for (QPushButton* b : {confirm2, reenter, ok}) b->setAutoDefault(false);
  confirm1->setAutoDefault(true);

  auto* fields = new QVBoxLayout;
  fields->addWidget(caption_);
  fields->addLayout(line({label(u"泡重权重"), boxes_[Percent], new QLabel(QStringLiteral("%"), this), label(u"称重"),
                          boxes_[Weight], new QLabel(QStringLiteral("公斤"), this)}));
  fields->addLayout(line({label(u"体积"), boxes_[Length], new QLabel(QStringLiteral("×"), this), boxes_[Width],
                          new QLabel(QStringLiteral("×"), this), boxes_[Height], divisor_, volume_}));
  fields->addLayout(line({label(u"加"), boxes_[Add], new QLabel(QStringLiteral("件"), this), confirm1, reenter}));
  fields->addLayout(line({label(u"品名"), boxes_[Goods], label(u"别名"), boxes_[Alias]}));
  fields->addLayout(line({label(u"甲码"), boxes_[CodeA], label(u"乙码"), boxes_[CodeB], label(u"丙码"), boxes_[CodeC]}));
  fields->addLayout(line({label(u"数量"), boxes_[Quantity], label(u"单价"), boxes_[Price], label(u"关税"),
                          boxes_[Custom], label(u"税率"), boxes_[Rate]}));
  fields->addLayout(line({confirm2, total_, ok}));

  list_ = new QTableWidget(this);
  const std::vector<std::u16string> headers = PiecesEditor::headers();
  list_->setColumnCount(static_cast<int>(headers.size()));
  QStringList h;
  for (const auto& t : headers) h << toQ(t);
  list_->setHorizontalHeaderLabels(h);
  for (int c = 0; c < static_cast<int>(kColumnWidths.size()); ++c) list_->setColumnWidth(c, kColumnWidths[static_cast<std::size_t>(c)] * 3 / 2);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setFocusPolicy(Qt::ClickFocus);
  list_->verticalHeader()->hide();
  connect(list_, &QTableWidget::cellClicked, this, [this](int row, int) { selectRow(row); });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(list_, 1);
  resize(900, 560);

  // Each dimension edit pulls every box into the editor's edit record before any confirm, then
  // redraws the volume line alone, leaving focus and the table untouched. textEdited is not fired
  // by push's setText, so the redraw cannot trigger itself.
  for (Box b : {Length, Width, Height}) {
    connect(boxes_[b], &QLineEdit::textEdited, this, [this] {
      pull();
      volume_->setText(toQ(editor_.volumeLine()));
    });
  }

  // The FormKeys callback runs confirmAndClose, so its checks apply before the dialog can close.
  new app::ui::FormKeys(this, [this] { confirmAndClose(); });
  popup_ = attachGoodsNamePopup(boxes_[Goods], boxes_[Alias], boxes_[CodeA], dictionary_, 4);

  // The divisor label is set only here and push never touches it, so it keeps this text and colour
  // while the dialog is open.
  const DivisorLabel d = editor_.divisor();
  divisor_->setText(toQ(d.text));
  setTextColour(divisor_, d.colour);
  push();
}

// Same mapping role as in the goods dialog: pull and push reach each box's string through it. Here
// kBoxCount falls back to the weight.
std::u16string* PiecesDialog::member(Box b) {
  PieceEdit& e = editor_.edit();
  switch (b) {
    case Percent: return &e.percent;
    case Weight: return &e.weight;
    case Length: return &e.length;
    case Width: return &e.width;
    case Height: return &e.height;
    case Add: return &e.add;
    case Goods: return &e.goods;
    case Alias: return &e.alias;
    case CodeA: return &e.codeA;
    case CodeB: return &e.codeB;
    case CodeC: return &e.codeC;
    case Quantity: return &e.quantity;
    case Price: return &e.price;
    case Custom: return &e.custom;
    case Rate: return &e.rate;
    case kBoxCount: break;
  }
  return &e.weight;
}

void PiecesDialog::pull() {
  for (int b = 0; b < kBoxCount; ++b) *member(static_cast<Box>(b)) = fromQ(boxes_[static_cast<std::size_t>(b)]->text());
}

void PiecesDialog::push() {
  for (int b = 0; b < kBoxCount; ++b) boxes_[static_cast<std::size_t>(b)]->setText(toQ(*member(static_cast<Box>(b))));
  const auto& pieces = editor_.pieces();
  list_->setRowCount(static_cast<int>(pieces.size()));
  for (int r = 0; r < static_cast<int>(pieces.size()); ++r) {
    // Each row's cells get the piece's 1-based number and the editor's code.
    const auto cells = PiecesEditor::cells(pieces[static_cast<std::size_t>(r)], r + 1, editor_.code());
    for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
      auto* item = new QTableWidgetItem(toQ(cells[static_cast<std::size_t>(c)]));
      // Columns 0 to 6 and 8 to 11 are right-aligned; column 7 and columns 12 onward stay left.
      if (c <= 6 || (c >= 8 && c <= 11)) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      list_->setItem(r, c, item);
    }
  }
  // A current index of -1 or one past the last piece clears the selection.
  if (editor_.current() >= 0 && editor_.current() < static_cast<int>(pieces.size())) list_->selectRow(editor_.current());
  else list_->clearSelection();
  caption_->setText(toQ(editor_.caption()));
  setTextColour(caption_, editor_.captionColour());
  volume_->setText(toQ(editor_.volumeLine()));
  total_->setText(toQ(editor_.totalLine()));
  // Every push ends with the weight box focused and fully selected, so typing replaces its
  // content.
  boxes_[Weight]->setFocus();
  boxes_[Weight]->selectAll();
}

void PiecesDialog::showOutcome(const PieceOutcome& outcome) {
  if (outcome.error) showError(prompter_, *outcome.error);
  QLineEdit* focus = boxes_[boxOf(outcome.focus)];
  focus->setFocus();
  focus->selectAll();
}

bool PiecesDialog::confirmPiece() {
  pull();
  const PieceOutcome outcome = editor_.confirmPiece();
  // A stored piece redraws everything. A refusal keeps the boxes as typed and only moves focus.
  if (outcome.stored) {
    push();
    return true;
  }
  showOutcome(outcome);
  return false;
}

void PiecesDialog::reenterPiece() {
  editor_.reenterPiece();
  push();
}

void PiecesDialog::selectRow(int row) {
  editor_.select(row);
  push();
}

void PiecesDialog::confirmAndClose() {
  pull();
  const PieceOutcome outcome = editor_.ok();
  // Only outcome.error is checked here, not stored. A refusal keeps the dialog open with focus on
  // the box the editor names.
  if (outcome.error) {
    showOutcome(outcome);
    return;
  }
  accept();
}

void PiecesDialog::keyPressEvent(QKeyEvent* event) {
  // Escape would close the dialog and drop the weighed pieces unasked.
  if (event->key() == Qt::Key_Escape) return;
  // All other keys keep QDialog's handling.
  QDialog::keyPressEvent(event);
}

}  // namespace orvane::entry::ui
