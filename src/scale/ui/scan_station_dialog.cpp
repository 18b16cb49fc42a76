/*
 * Connects the number boxes, the weight box and the three operation check boxes to a ScanStation,
 * which does every look-up and write. Each scan method passes the box text and the typed weight to
 * the station, then hands the Result to showResult, which warns, beeps, moves the focus, clears or
 * selects boxes and emits stationDone on Done. Scale readings arrive via ScaleLink::reading and
 * reach the weight box through a ReadingDisplay. An event filter on the dialog and its children
 * routes Enter and arrow keys and swallows Escape. The scale link opens at construction and closes
 * in done() and the destructor.
 */
#include "scale/ui/scan_station_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <deque>

#include "app/application.h"
#include "app/print_support.h"
#include "entry/table_access.h"
#include "print/label.h"
#include "scale/ui/dialog_keys.h"
#include "scale/ui/scale_link.h"
#include "util/money.h"
#include "util/utf.h"

namespace orvane::scale::ui {

namespace {

constexpr int kNumberMaxLength = 30;

// A stored weight that gramsFromKilograms cannot convert is shown as 0.
QString originalText(double kilograms) {
  const std::optional<std::int32_t> grams = util::gramsFromKilograms(kilograms);
  return QStringLiteral("原重:") + QString::fromStdString(util::formatGramsAsKilograms(grams.value_or(0)));
}

}  // namespace

ScanStationDialog::ScanStationDialog(app::Application& app, platform::Prompter& prompter, QWidget* parent)
    : QDialog(parent),
      app_(app),
      prompter_(prompter),
      station_(app.tables(), [this](std::int32_t id) { return printer_ ? printer_(id) : printLabel(id); }),
      link_(new ScaleLink(app.scaleReader(), this)),
      internal_(new QLineEdit(this)),
      transfer_(new QLineEdit(this)),
      weight_(new QLineEdit(this)),
      original_(new QLabel(originalText(0), this)),
      weigh_(new QCheckBox(QStringLiteral("称重"), this)),
      print_(new QCheckBox(QStringLiteral("打印"), this)),
      renumber_(new QCheckBox(QStringLiteral("换单"), this)),
      confirm_(new QPushButton(QStringLiteral("确认执行！"), this)) {
  setWindowTitle(QStringLiteral("扫描+打印+换单+称重"));
  for (QLineEdit* box : {internal_, transfer_}) box->setMaxLength(kNumberMaxLength);
  QFont big = internal_->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.8);
  for (QLineEdit* box : {internal_, transfer_, weight_}) box->setFont(big);
  weight_->setAlignment(Qt::AlignRight);
  weigh_->setChecked(true);
  for (QCheckBox* box : {weigh_, print_, renumber_}) {
    // ClickFocus keeps the check boxes out of the tab chain, so Enter and the arrow steps
    // (focusNextChild) pass over them.
    box->setFocusPolicy(Qt::ClickFocus);
    connect(box, &QCheckBox::toggled, this, &ScanStationDialog::operationsChanged);
  }
  // Without this, Enter could fire the button as the default. Enter on it is handled in
  // eventFilter instead.
  confirm_->setAutoDefault(false);
  connect(confirm_, &QPushButton::clicked, this, &ScanStationDialog::confirm);
  // The box is updated whether or not "称重" is ticked. show returns nothing for negative readings,
  // which leaves the box as it was.
  connect(link_, &ScaleLink::reading, this, [this](int grams) {
    if (const auto text = display_.show(grams)) weight_->setText(QString::fromStdString(*text));
  });

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("内单号:"), this), 0, 0);
  grid->addWidget(internal_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("转单号:"), this), 1, 0);
  grid->addWidget(transfer_, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("重量:"), this), 2, 0);
  auto* weightLine = new QHBoxLayout;
  weightLine->addWidget(weight_, 1);
  weightLine->addWidget(new QLabel(QStringLiteral("公斤"), this));
  weightLine->addWidget(original_);
  grid->addLayout(weightLine, 2, 1);
  auto* options = new QHBoxLayout;
  options->addWidget(weigh_);
  options->addWidget(print_);
  options->addWidget(renumber_);
  options->addStretch(1);
  options->addWidget(confirm_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(options);

  installEventFilter(this);
  // Only the children that exist at this point get the filter, so every box and check box sends
  // its keys through eventFilter.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
  link_->open();
  internal_->setFocus();
}

ScanStationDialog::~ScanStationDialog() { link_->close(); }

void ScanStationDialog::setLabelPrinter(ScanStation::PrintLabel printer) { printer_ = std::move(printer); }

void ScanStationDialog::operationsChanged() {
  int code = (weigh_->isChecked() ? kWeighOperation : 0) + (print_->isChecked() ? kPrintOperation : 0) +
             (renumber_->isChecked() ? kRenumberOperation : 0);
  if (code == 0) {
    // No operation at all is weighing.
    weigh_->setChecked(true);  // comes back here with the code 1
    return;
  }
  station_.setOperations(code);
  // A consignment found for renumbering waits no longer once renumbering is off.
  if (!station_.renumbering()) station_.cancelAwaiting();
}

bool ScanStationDialog::printLabel(std::int32_t id) {
  app::TableRecordSource records(app_.tables());
  print::PrintContext context = app::makePrintContext(app_, records);
  std::deque<print::PrintSource> one{print::PrintSource::local(id)};
  int pieceCounter = 0;  // one label for the consignment, not one per piece
  const print::PrintRunResult result = print::printLabels(context, one, pieceCounter, 1, -1);
  // Only failures that carry a text are shown. ScanStation::finish ignores the returned flag, so a
  // failed print does not change the scan's status.
  if (!result.ok && !result.error.empty()) prompter_.warning(result.error, "");
  return result.ok;
}

void ScanStationDialog::showResult(const ScanStation::Result& result, QLineEdit* box) {
  using S = ScanStation::Result::Status;
  auto selectNumber = [box] {
    box->setFocus();
    box->selectAll();
  };
  // The original weight is shown only when a consignment was actually reached. After Ignored,
  // NotFound or Gone, the previous value stays on the label.
  if (result.status != S::Ignored && result.status != S::NotFound && result.status != S::Gone)
    original_->setText(originalText(result.originalWeight));
  // The error is shown before the status is handled. A Done whose write-back reported an error
  // therefore both warns and clears the boxes for the next scan.
  if (!result.error.empty()) prompter_.warning(util::utf16ToUtf8(result.error), "");
  switch (result.status) {
    case S::Ignored:
      selectNumber();
      break;
    case S::NotFound:
      app_.sounds().beep(400, 200);
      app_.sounds().beep(700, 400);
      selectNumber();
      break;
    case S::AwaitNewNumber:
      // The transfer box is emptied so the next scan there is taken as the new transfer number.
      transfer_->clear();
      transfer_->setFocus();
      break;
    case S::NoChange:
    case S::Failed:
      selectNumber();
      break;
    case S::Gone:
      prompter_.warning(util::utf16ToUtf8(entry::kRecordGoneText), "");
      internal_->clear();
      transfer_->clear();
      internal_->setFocus();
      break;
    case S::Done:
      internal_->clear();
      transfer_->clear();
      internal_->setFocus();
      emit stationDone(result.id, result.grams);
      break;
  }
}

ScanStation::Result ScanStationDialog::scanInternal() {
  const ScanStation::Result r =
      station_.scanInternal(internal_->text().toStdU16String(), typedGrams(weight_->text().toStdU16String()));
  showResult(r, internal_);
  return r;
}

ScanStation::Result ScanStationDialog::scanTransfer() {
  const ScanStation::Result r =
      station_.scanTransfer(transfer_->text().toStdU16String(), typedGrams(weight_->text().toStdU16String()));
  showResult(r, transfer_);
  return r;
}

ScanStation::Result ScanStationDialog::confirm() {
  // This must be worked out before station_.confirm runs, because that call changes awaiting():
  // scanInternal clears it, or sets it again while renumbering. It mirrors the station's rule: a
  // pending renumber uses the transfer box, otherwise a non-blank internal number wins.
  const bool byInternal = station_.awaiting() == 0 && !internal_->text().trimmed().isEmpty();
  const ScanStation::Result r = station_.confirm(internal_->text().toStdU16String(), transfer_->text().toStdU16String(),
                                                 typedGrams(weight_->text().toStdU16String()));
  showResult(r, byInternal ? internal_ : transfer_);
  return r;
}

bool ScanStationDialog::eventFilter(QObject* watched, QEvent* event) {
  // The scale is reopened only when weighing is ticked and the link has closed. The event is not
  // consumed, so the box still takes the focus.
  if (event->type() == QEvent::FocusIn && watched == weight_ && weigh_->isChecked() && !link_->isOpen()) {
    link_->open();
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // Escape is eaten for every watched object, the dialog included, so no key from the scanner can
  // close the station.
  if (key->key() == Qt::Key_Escape) return true;
  auto* widget = qobject_cast<QWidget*>(watched);
  // Keys aimed at the dialog itself go on to keyPressEvent.
  if (!widget || widget == this) return false;
  if (isPlainEnter(key)) {
    if (widget == internal_)
      scanInternal();
    else if (widget == transfer_)
      scanTransfer();
    else if (widget == confirm_)
      confirm();
    else
      focusNextChild();
    return true;
  }
  if (const int step = arrowStep(key)) {
    // The step's sign picks the direction: positive moves forward, negative moves back.
    step > 0 ? focusNextChild() : focusPreviousChild();
    return true;
  }
  return false;
}

void ScanStationDialog::keyPressEvent(QKeyEvent* event) {
  // This covers an Escape that reaches the dialog unfiltered; QDialog::keyPressEvent would reject
  // the dialog on it.
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

void ScanStationDialog::done(int result) {
  // The port closes on accept, reject and close before the dialog is hidden; the destructor closes
  // it again for a dialog that is destroyed without done().
  link_->close();
  QDialog::done(result);
}

}  // namespace orvane::scale::ui
