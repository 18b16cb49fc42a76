/*
 * Runs the quick-scan station. It shows a large number box, a clickable kind label that switches
 * between the two number kinds, tick boxes and an invoice copies box; their defaults and enabled
 * states come from the templates current when the dialog opens. One event filter, installed on the
 * dialog and on all its children, routes the keys. The scan keys, and Enter in the number box,
 * call scan(). scan() looks the text up through the owned RecordSource, prints the ticked
 * documents through the PrintContext and keeps each result in lastResults_. saveQuickScanPicture
 * builds the same dialog without printing, to grab an image of it.
 */
#include "print/ui/quick_scan_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <deque>

#include "app/application.h"
#include "app/print_support.h"
#include "print/invoice.h"
#include "print/label.h"
#include "print/template_files.h"
#include "print/waybill.h"
#include "platform/sound.h"
#include "store/tables.h"
#include "util/encoding.h"

namespace orvane::print::ui {

namespace {

// QLineEdit cuts input longer than 30 characters, so a longer scan reaches the lookup truncated.
constexpr int kNumberMaxLength = 30;
constexpr int kNumberFontPixels = 40;
// Upper bound of the copies box; its lower bound, 0, makes scan() skip invoices.
constexpr int kMaxInvoiceCopies = 9;

// Return on the main keyboard and Enter on the keypad are treated alike.
bool isEnter(const QKeyEvent* key) { return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter; }

// Ctrl+S and Ctrl+F4: the scan from anywhere in the dialog.
bool isScanKey(const QKeyEvent* key) {
  // The test is a bitwise check for Control, so Ctrl+Shift+S or Ctrl+Alt+F4 also count as scan
  // keys.
  return (key->modifiers() & Qt::ControlModifier) && (key->key() == Qt::Key_S || key->key() == Qt::Key_F4);
}

}  // namespace

void playScanFailedSound() { platform::playResultSound(1); }

QuickScanDialog::QuickScanDialog(std::unique_ptr<RecordSource> records, PrintContext context,
                                 platform::Prompter& prompter, QWidget* parent)
    : QDialog(parent),
      records_(std::move(records)),
      context_(std::move(context)),
      prompter_(prompter),
      number_(new QLineEdit(this)),
      kind_(new QPushButton(QStringLiteral("内单:"), this)),
      label_(new QCheckBox(QStringLiteral("标签"), this)),
      waybill_(new QCheckBox(QStringLiteral("面单"), this)),
      invoices_(new QSpinBox(this)),
      close_(new QPushButton(QStringLiteral("关 闭"), this)) {
  // Printing must read the same records as the lookup, so the context is pointed at the owned
  // source. records_ is declared before context_, so it is already set here, and the pointer stays
  // valid for the dialog's lifetime.
  context_.records = records_.get();
  setWindowTitle(QStringLiteral("快速扫描打印..."));

  number_->setMaxLength(kNumberMaxLength);
  QFont font(QStringLiteral("Arial Black"));
  font.setPixelSize(kNumberFontPixels);
  font.setBold(true);
  number_->setFont(font);
  // A label the clerk clicks: no tab stop, no frame.
  kind_->setFlat(true);
  kind_->setFocusPolicy(Qt::NoFocus);
  // Each click flips byTransfer_, relabels the button and returns focus to the box.
  connect(kind_, &QPushButton::clicked, this, &QuickScanDialog::toggleNumberKind);

  // The documents offered follow the templates current at opening.
  const bool haveWaybill = context_.templates && context_.templates->current(TemplateKind::Waybill);
  const bool haveLabel = context_.templates && context_.templates->current(TemplateKind::Label);
  const bool haveInvoice = context_.templates && context_.templates->current(TemplateKind::Invoice);
  // Without a waybill template the waybill box is unticked and locked. The label box is only
  // unticked, so the clerk can still tick it.
  waybill_->setChecked(haveWaybill);
  waybill_->setEnabled(haveWaybill);
  label_->setChecked(haveLabel);
  invoices_->setRange(0, kMaxInvoiceCopies);
  // An invoice template gives one copy by default. Without one, the value 0 makes scan() skip
  // invoices and the box stays locked.
  invoices_->setValue(haveInvoice ? 1 : 0);
  invoices_->setEnabled(haveInvoice);
  // Enter never presses a button here: it scans or moves on.
  close_->setAutoDefault(false);
  // Close accepts the dialog; it is the only control that ends it, because Escape is swallowed.
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);

  auto* numberLine = new QHBoxLayout;
  numberLine->addWidget(kind_);
  numberLine->addWidget(number_, 1);
  auto* options = new QHBoxLayout;
  options->addWidget(label_);
  options->addWidget(waybill_);
  options->addWidget(new QLabel(QStringLiteral("发票:"), this));
  options->addWidget(invoices_);
  options->addWidget(new QLabel(QStringLiteral("份"), this));
  options->addStretch(1);
  options->addWidget(close_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(numberLine);
  layout->addLayout(options);

  installEventFilter(this);
  // The filter is installed on every child that exists at this point, so it sees keys before any
  // control does. Widgets created later would get no filter.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
  number_->setFocus();
}

QuickScanDialog::~QuickScanDialog() = default;

void QuickScanDialog::toggleNumberKind() {
  // scan() passes byTransfer_ to findLocal, so the label text and the lookup mode always change
  // together.
  byTransfer_ = !byTransfer_;
  kind_->setText(byTransfer_ ? QStringLiteral("转单:") : QStringLiteral("内单:"));
  number_->setFocus();
}

void QuickScanDialog::report(const PrintRunResult& result) {
  // Results pile up during one scan and are cleared only by the next scan that finds its
  // consignment.
  lastResults_.push_back(result);
  // Only failures that carry a message prompt the clerk; a failure with an empty error is recorded
  // silently.
  if (!result.ok && !result.error.empty()) prompter_.warning(result.error, "");
}

bool QuickScanDialog::scan() {
  // Trimming drops leading and trailing whitespace; a box holding only spaces counts as empty, and
  // nothing happens.
  const QString text = number_->text().trimmed();
  if (text.isEmpty()) return false;
  // The text is converted to GBK before the lookup. With no record source, every lookup counts as
  // not found.
  const std::optional<std::int32_t> id =
      records_ ? records_->findLocal(util::utf16ToGbk(text.toStdU16String()), byTransfer_) : std::nullopt;
  if (!id) {
    playScanFailedSound();
    number_->setFocus();
    // The unfound number stays selected, so the next scan replaces it.
    number_->selectAll();
    return false;
  }
  // The clear comes only after a successful lookup, so a failed scan leaves the previous
  // consignment's results readable.
  lastResults_.clear();
  const PrintSource source = PrintSource::local(*id);
  // Documents print in this order (waybill with its linked documents, then invoices, then the
  // label), and lastResults_ keeps that order.
  if (waybill_->isChecked()) report(printWaybillAndLinked(context_, WaybillRequest{source, 1, {}, false}));
  // The copies box value is passed on as the invoice copy count.
  if (invoices_->value() >= 1) report(printInvoice(context_, source, false, invoices_->value(), 0));
  if (label_->isChecked()) {
    std::deque<PrintSource> one{source};
    int pieceCounter = 0;  // one label for the consignment, not one per piece
    report(printLabels(context_, one, pieceCounter, 1, -1));
  }
  // Emitted even when a print failed, because scan() only records results and does not check them.
  emit printed(*id);
  number_->clear();
  number_->setFocus();
  return true;
}

bool QuickScanDialog::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses are handled; every other event passes through untouched.
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // Scan keys are consumed wherever they are pressed, including on the dialog itself; the return
  // value of scan() is ignored.
  if (isScanKey(key)) {
    scan();
    return true;
  }
  // Escape is swallowed for every watched object, before QDialog can reject.
  if (key->key() == Qt::Key_Escape) return true;
  auto* widget = qobject_cast<QWidget*>(watched);
  // Keys aimed at the dialog itself fall through to keyPressEvent.
  if (!widget || widget == this) return false;
  // Enter with any modifier is not handled here and reaches the widget unchanged.
  if (isEnter(key) && key->modifiers() == Qt::NoModifier) {
    if (widget == number_) {
      scan();
    } else {
      // In any other control, including Close, Enter only moves focus, so it never presses a
      // button.
      focusNextChild();
    }
    return true;
  }
  if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && key->modifiers() == Qt::NoModifier) {
    // Up and Down move between controls, also out of the copies box (not stepping it).
    if (key->key() == Qt::Key_Down)
      focusNextChild();
    else
      focusPreviousChild();
    // Consuming the arrows means the copies box never steps on Up or Down.
    return true;
  }
  return false;
}

void QuickScanDialog::keyPressEvent(QKeyEvent* event) {
  // The dialog stays open on Escape; everything else as a dialog does.
  if (event->key() == Qt::Key_Escape) return;
  // Escape is filtered here as well, for any press that reaches the dialog without going through
  // the filter.
  QDialog::keyPressEvent(event);
}

void saveQuickScanPicture(app::Application& app, const QString& dir) {
  std::string number;
  {
    // The tables' lock is held only while the first record is read, and is released before the
    // dialog is built.
    platform::EventGuard guard(app.tables().lock);
    // With no consignments, number stays empty and the box is shown empty.
    if (const store::ShipmentRecord* first = app.tables().shipments.at(0)) number = store::getText(first->NUM);
  }
  auto records = std::make_unique<app::TableRecordSource>(app.tables());
  // The context is built over the source before the move; moving the unique_ptr keeps the same
  // object, and the dialog repoints context.records to it anyway.
  PrintContext context = app::makePrintContext(app, *records);
  // Declared before the dialog, so it outlives the reference the dialog keeps.
  platform::ConsolePrompter prompter;
  QuickScanDialog dialog(std::move(records), std::move(context), prompter);
  // The text is set directly and scan() is never called, so nothing prints.
  dialog.numberBox()->setText(QString::fromStdU16String(util::gbkToUtf16(number)));
  dialog.show();
  // Processing events lets layout and painting finish before the widget is grabbed.
  QCoreApplication::processEvents();
  dialog.grab().save(dir + QStringLiteral("/dialog163.png"));
}

}  // namespace orvane::print::ui
