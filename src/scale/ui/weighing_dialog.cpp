/*
 * Stores one weight into the newest consignment matching a scanned number through
 * weighConsignment. The weight comes either from the scale (readings go from ScaleLink::reading to
 * showReading, which keeps the last shown value in scaleGrams_) or from typed text. The marker
 * button switches between the two through setFromScale, and the kind button switches between
 * internal and transfer look-up. save() reacts to each status with a sound, the focus, a warning
 * or the weighed signal. An event filter on the dialog and its children routes Ctrl+S, Enter and
 * the arrows.
 */
#include "scale/ui/weighing_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/application.h"
#include "scale/ui/dialog_keys.h"
#include "scale/ui/scale_link.h"
#include "util/utf.h"

namespace orvane::scale::ui {

namespace {

constexpr int kNumberMaxLength = 30;
constexpr int kNumberFontPixels = 40;

}  // namespace

WeighingDialog::WeighingDialog(app::Application& app, platform::Prompter& prompter, QWidget* parent)
    : QDialog(parent),
      app_(app),
      prompter_(prompter),
      link_(new ScaleLink(app.scaleReader(), this)),
      number_(new QLineEdit(this)),
      weight_(new QLineEdit(this)),
      kind_(new QPushButton(QStringLiteral("内单:"), this)),
      marker_(new QPushButton(QStringLiteral("◇"), this)) {
  setWindowTitle(QStringLiteral("电子秤称重"));
  number_->setMaxLength(kNumberMaxLength);
  QFont font(QStringLiteral("Arial Black"));
  font.setPixelSize(kNumberFontPixels);
  font.setBold(true);
  number_->setFont(font);
  weight_->setFont(font);
  weight_->setAlignment(Qt::AlignRight);
  // Labels the clerk clicks: no tab stop, no frame.
  for (QPushButton* b : {kind_, marker_}) {
    b->setFlat(true);
    // NoFocus keeps these buttons out of the chain that Enter and the arrow keys walk through.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoDefault(false);
  }
  connect(kind_, &QPushButton::clicked, this, &WeighingDialog::toggleNumberKind);
  // Turning the scale off does not close the link; showReading simply ignores readings while
  // fromScale_ is false.
  connect(marker_, &QPushButton::clicked, this, [this] { setFromScale(!fromScale_); });
  connect(link_, &ScaleLink::reading, this, &WeighingDialog::showReading);

  auto* numberLine = new QHBoxLayout;
  numberLine->addWidget(kind_);
  numberLine->addWidget(number_, 1);
  auto* weightLine = new QHBoxLayout;
  weightLine->addWidget(marker_);
  weightLine->addWidget(new QLabel(QStringLiteral("重量:"), this));
  weightLine->addWidget(weight_, 1);
  weightLine->addWidget(new QLabel(QStringLiteral("公斤"), this));
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(numberLine);
  layout->addLayout(weightLine);

  installEventFilter(this);
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
  // The scale mode, and with it the port, starts only when the setting equals 1; otherwise the
  // clerk types weights until the marker is clicked.
  if (app_.scaleSettings().enabled == 1) setFromScale(true);
  number_->setFocus();
}

WeighingDialog::~WeighingDialog() { link_->close(); }

void WeighingDialog::toggleNumberKind() {
  byTransfer_ = !byTransfer_;
  kind_->setText(byTransfer_ ? QStringLiteral("转单:") : QStringLiteral("内单:"));
  number_->setFocus();
}

void WeighingDialog::setFromScale(bool on) {
  fromScale_ = on;
  marker_->setText(on ? QStringLiteral("◆") : QStringLiteral("◇"));
  weight_->setReadOnly(on);
  // In scale mode the weight box leaves the focus chain, so Enter and the arrows never stop in a
  // box the clerk cannot edit.
  weight_->setFocusPolicy(on ? Qt::NoFocus : Qt::StrongFocus);
  if (on) {
    // The previous reading is cleared so it cannot be saved for the next consignment. Until a
    // positive reading arrives, weightGrams() is 0 and weighConsignment ignores the save.
    scaleGrams_ = 0;
    display_.reset();
    link_->open();
  }
}

void WeighingDialog::showReading(int grams) {
  if (!fromScale_) return;
  if (const auto text = display_.show(grams)) {
    weight_->setText(QString::fromStdString(*text));
    // When show suppresses a repeated zero, scaleGrams_ already holds the 0 stored with the first
    // zero shown.
    scaleGrams_ = grams;
  }
}

std::int32_t WeighingDialog::weightGrams() const {
  if (fromScale_) return scaleGrams_;
  // A blank, unparsable or non-positive typed weight gives 0, which weighConsignment ignores.
  return typedGrams(weight_->text().toStdU16String()).value_or(0);
}

WeighingResult WeighingDialog::save() {
  const WeighingResult result =
      weighConsignment(app_.tables(), number_->text().toStdU16String(),
                       byTransfer_ ? NumberKind::Transfer : NumberKind::Internal, weightGrams());
  switch (result.status) {
    // Ignored means a blank number or no positive weight: nothing is shown and the focus stays
    // where it was.
    case WeighingResult::Status::Ignored:
      break;
    case WeighingResult::Status::NotFound:
      app_.sounds().playResultSound(1);
      number_->setFocus();
      number_->selectAll();
      break;
    case WeighingResult::Status::Failed:
      prompter_.warning(util::utf16ToUtf8(result.error), "");
      number_->setFocus();
      number_->selectAll();
      break;
    case WeighingResult::Status::Stored:
      app_.sounds().announceWeight(result.grams);
      number_->clear();
      number_->setFocus();
      emit weighed(result.id);
      // Stored, but the write-back to disk failed: the clerk must know.
      if (!result.error.empty()) prompter_.warning(util::utf16ToUtf8(result.error), "");
      break;
  }
  return result;
}

bool WeighingDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // Ctrl+S is checked first, so it saves from any box and from the dialog itself.
  if (isSaveKey(key)) {
    save();
    return true;
  }
  if (key->key() == Qt::Key_Escape) return true;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget == this) return false;
  if (isPlainEnter(key)) {
    // Enter in the number box saves; Enter anywhere else only moves the focus on.
    if (widget == number_)
      save();
    else
      focusNextChild();
    return true;
  }
  if (const int step = arrowStep(key)) {
    step > 0 ? focusNextChild() : focusPreviousChild();
    return true;
  }
  return false;
}

void WeighingDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

void WeighingDialog::done(int result) {
  link_->close();
  QDialog::done(result);
}

}  // namespace orvane::scale::ui
