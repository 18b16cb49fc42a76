/*
 * Builds the goods-lines dialog over a GoodsLinesEditor it holds by value. pull copies the boxes
 * into the editor's edit record, an editor command runs, and push writes the record, the table
 * rows, the title, the add caption and the remove button's state back. Every successful command
 * ends in push and puts focus on the name box, so the table is always redrawn from the editor. A
 * refused row skips push, which leaves the boxes as typed, and focuses the box the error names.
 */
#include "entry/ui/goods_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/form_keys.h"
#include "entry/ui/form_support.h"
#include "entry/ui/suggestion_popup.h"
#include "util/encoding.h"

namespace orvane::entry::ui {
namespace {

// There is one entry per Box in enum order, so kBoxes[b] describes boxes_[b]. maxChars becomes
// that box's maximum length, and field ties an editor error back to its box.
struct BoxDef {
  const char16_t* label;
  int maxChars;
  FieldId field;  // the field an error of this box names
};
constexpr std::array<BoxDef, GoodsDialog::kBoxCount> kBoxes{{
    {u"品名", 255, FieldId::GOODS},   {u"数量", 11, FieldId::QUANTITY}, {u"单价", 16, FieldId::GPRICE},
    {u"别名", 255, FieldId::GOODSA},  {u"甲码", 62, FieldId::GCODEA},   {u"乙码", 62, FieldId::GCODEB},
    {u"丙码", 62, FieldId::GCODEC},   {u"关税", 16, FieldId::GCUSTOM},  {u"税率", 16, FieldId::GCRATE},
    {u"单位", 15, FieldId::GUNIT},    {u"净重", 16, FieldId::GWEIGHT},
}};

}  // namespace

GoodsDialog::GoodsDialog(GoodsLinesEditor editor, const store::GoodsDictionary& dictionary,
                         platform::Prompter& prompter, QWidget* parent)
    : QDialog(parent), editor_(std::move(editor)), dictionary_(dictionary), prompter_(prompter) {
  auto* fields = new QGridLayout;
  for (int b = 0; b < kBoxCount; ++b) {
    auto* e = new QLineEdit(this);
    e->setMaxLength(kBoxes[static_cast<std::size_t>(b)].maxChars);
    boxes_[static_cast<std::size_t>(b)] = e;
    auto* label = new QLabel(toQ(kBoxes[static_cast<std::size_t>(b)].label), this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // 品名 and 别名 take a whole line; the others sit three to a line.
    if (b == Name || b == Alias) {
      // Name goes on row 0 and Alias on row 1, each spanning five columns.
      const int r = b == Name ? 0 : 1;
      fields->addWidget(label, r, 0);
      fields->addWidget(e, r, 1, 1, 5);
    } else {
      // The other nine fill rows 2 to 4, three to a row, with i skipping Name and Alias. Quantity
      // (1) gives i 0, at row 2, columns 0 and 1. CodeA (4) gives i 2, at row 2, columns 4 and 5.
      // Weight (10) gives i 8, at row 4, columns 4 and 5.
      const int i = b < Alias ? b - 1 : b - 2;  // Quantity, Price, CodeA ... Weight
      fields->addWidget(label, 2 + i / 3, (i % 3) * 2);
      fields->addWidget(e, 2 + i / 3, (i % 3) * 2 + 1);
    }
  }
  // Tab order follows the Box enum, not the grid, so Tab from Name goes to Quantity before Alias.
  for (int i = 0; i < kBoxCount; ++i)
    if (i > 0) QWidget::setTabOrder(boxes_[static_cast<std::size_t>(i - 1)], boxes_[static_cast<std::size_t>(i)]);

  list_ = new QTableWidget(this);
  list_->setColumnCount(static_cast<int>(kGoodsColumnCount));
  QStringList headers;
  for (const GoodsColumn& c : goodsColumns()) headers << toQ(c.header);
  list_->setHorizontalHeaderLabels(headers);
  // Dialog units are about one and a half pixels wide.
  int column = 0;
  // Integer scaling turns a width of 100 into 150 pixels and truncates odd results, so 33 gives
  // 49.
  for (const GoodsColumn& c : goodsColumns()) list_->setColumnWidth(column++, c.width * 3 / 2);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setShowGrid(true);
  // Click-only focus keeps Tab moving among the boxes and never into the table.
  list_->setFocusPolicy(Qt::ClickFocus);
  list_->verticalHeader()->hide();
  connect(list_, &QTableWidget::cellClicked, this, [this](int row, int) { selectRow(row); });

  add_ = new QPushButton(this);
  remove_ = new QPushButton(QStringLiteral("删除"), this);
  auto* reloadButton = new QPushButton(QStringLiteral("刷新原值"), this);
  auto* ok = new QPushButton(QStringLiteral("确 认 数 据    &C"), this);
  for (QPushButton* b : {remove_, reloadButton, ok}) b->setAutoDefault(false);
  // Of the four buttons only add is auto-default, so it is the one QDialog's default-button
  // handling of Enter can press.
  add_->setAutoDefault(true);
  connect(add_, &QPushButton::clicked, this, [this] { addOrUpdate(); });
  connect(remove_, &QPushButton::clicked, this, [this] { removeSelected(); });
  connect(reloadButton, &QPushButton::clicked, this, [this] { reload(); });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add_);
  buttons->addWidget(remove_);
  buttons->addWidget(reloadButton);
  buttons->addStretch(1);
  buttons->addWidget(ok);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  layout->addWidget(list_, 1);
  resize(900, 520);

  // The dialog parents the FormKeys object, so the unnamed new is owned by it; its callback
  // accepts the dialog.
  new app::ui::FormKeys(this, [this] { accept(); });
  auto* keys = new KeyActions(this);
  // Ctrl+S adds or updates whichever box has the focus, the same action as the add button.
  keys->bind(Qt::Key_S, Qt::ControlModifier, [this] { addOrUpdate(); });
  popup_ = attachGoodsNamePopup(boxes_[Name], boxes_[Alias], boxes_[CodeA], dictionary_, 4);

  // Resetting before the first push means the boxes start from the editor's reset record.
  editor_.resetFields();
  push();
  boxes_[Name]->setFocus();
}

// Maps a box to the string it edits in the editor's current edit record; pull and push both go
// through it. A new Box value therefore needs a case here and an entry in kBoxes. kBoxCount falls
// back to the name.
std::u16string* GoodsDialog::member(Box b) {
  GoodsEdit& e = editor_.edit();
  switch (b) {
    case Name: return &e.name;
    case Quantity: return &e.quantity;
    case Price: return &e.price;
    case Alias: return &e.alias;
    case CodeA: return &e.codeA;
    case CodeB: return &e.codeB;
    case CodeC: return &e.codeC;
    case Custom: return &e.custom;
    case Rate: return &e.rate;
    case Unit: return &e.unit;
    case Weight: return &e.weight;
    case kBoxCount: break;
  }
  return &e.name;
}

void GoodsDialog::pull() {
  for (int b = 0; b < kBoxCount; ++b) *member(static_cast<Box>(b)) = fromQ(boxes_[static_cast<std::size_t>(b)]->text());
}

void GoodsDialog::push() {
  for (int b = 0; b < kBoxCount; ++b) boxes_[static_cast<std::size_t>(b)]->setText(toQ(*member(static_cast<Box>(b))));
  refreshList();
  setWindowTitle(toQ(editor_.title()));
  add_->setText(toQ(editor_.addButtonText()));
  remove_->setEnabled(editor_.canRemove());
}

void GoodsDialog::refreshList() {
  const auto& rows = editor_.rows();
  // setRowCount drops surplus rows and setItem replaces each cell, so every push rebuilds the
  // table from the editor.
  list_->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const GoodsCells cells = rows[static_cast<std::size_t>(r)].cells();
    for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
      auto* item = new QTableWidgetItem(toQ(cells[static_cast<std::size_t>(c)]));
      // Columns 1 to 4 are right-aligned; the rest keep the default left alignment.
      if (c >= 1 && c <= 4) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      list_->setItem(r, c, item);
    }
  }
  // A negative selected row clears the table's selection.
  const int selected = editor_.selectedRow();
  if (selected >= 0) list_->selectRow(selected);
  else list_->clearSelection();
}

bool GoodsDialog::addOrUpdate() {
  pull();
  // A field-less error leaves focus where it was. When several boxes name the error's field, each
  // gets focus in turn and the last one keeps it.
  if (auto error = editor_.addOrUpdate()) {
    showError(prompter_, *error);
    for (int b = 0; b < kBoxCount; ++b) {
      if (error->field && kBoxes[static_cast<std::size_t>(b)].field == *error->field) {
        boxes_[static_cast<std::size_t>(b)]->setFocus();
        boxes_[static_cast<std::size_t>(b)]->selectAll();
      }
    }
    return false;
  }
  push();
  boxes_[Name]->setFocus();
  return true;
}

void GoodsDialog::removeSelected() {
  editor_.removeSelected();
  push();
  boxes_[Name]->setFocus();
}

void GoodsDialog::reload() {
  editor_.reload();
  push();
  boxes_[Name]->setFocus();
}

void GoodsDialog::selectRow(int row) {
  editor_.select(row);
  push();
  boxes_[Name]->setFocus();
}

void GoodsDialog::keyPressEvent(QKeyEvent* event) {
  // Escape would close the dialog and drop the clerk's rows unasked.
  if (event->key() == Qt::Key_Escape) return;
  // All other keys, Enter included, keep QDialog's handling.
  QDialog::keyPressEvent(event);
}

}  // namespace orvane::entry::ui
