/*
 * Installs the scale settings command in the main frame and takes the two screenshots of the scale
 * dialogs, letting each dialog reach a reading by running the event loop in place. The settings
 * picture is taken and its dialog destroyed before the weighing dialog is made, so the settings
 * dialog's link has already given up the reader.
 */
#include "scale/ui/scale_commands.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>

#include "app/application.h"
#include "app/commands.h"
#include "app/ui/main_frame.h"
#include "scale/ui/scale_settings_dialog.h"
#include "scale/ui/weighing_dialog.h"
#include "store/tables.h"
#include "util/encoding.h"

namespace orvane::scale::ui {

namespace {

// Serves events until `box` shows a weight other than "0" or `limitMs` have passed.
void waitForReading(QLineEdit* box, int limitMs) {
  // Events must be processed here because the link delivers readings through queued calls on this
  // thread; without that the box would never change. A box showing "0" counts as no reading yet.
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < limitMs) {
    const QString t = box->text();
    if (!t.isEmpty() && t != QStringLiteral("0")) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(10);
  }
}

constexpr int kPictureWaitMs = 5000;

}  // namespace

void installScaleCommands(app::ui::CMainFrame& frame, app::Application& app, platform::Prompter& prompter) {
  frame.setAvailable(app::kCmdScaleSettings, true);
  // The handler keeps references to frame, app and prompter, so all three must outlive the frame's
  // command.
  frame.setCommandHandler(app::kCmdScaleSettings, [&frame, &app, &prompter] {
    ScaleSettingsDialog dialog(app, prompter, &frame);
    dialog.exec();
  });
}

void saveScalePictures(app::Application& app, const QString& dir) {
  platform::ConsolePrompter prompter;
  {
    ScaleSettingsDialog dialog(app, prompter);
    dialog.show();
    dialog.readOnceButton()->click();
    waitForReading(dialog.weightDisplay(), kPictureWaitMs);
    dialog.grab().save(dir + QStringLiteral("/scale-settings.png"));
  }
  std::string number;
  {
    // The tables lock is held only while the last shipment's number is copied. The number is
    // stored as GBK and converted before it goes into the box.
    platform::EventGuard guard(app.tables().lock);
    const int n = app.tables().shipments.count();
    if (const store::ShipmentRecord* last = n > 0 ? app.tables().shipments.at(n - 1) : nullptr)
      number = std::string(store::getText(last->NUM));
  }
  WeighingDialog dialog(app, prompter);
  dialog.numberBox()->setText(QString::fromStdU16String(util::gbkToUtf16(number)));
  dialog.show();
  waitForReading(dialog.weightBox(), kPictureWaitMs);
  dialog.grab().save(dir + QStringLiteral("/weighing.png"));
}

}  // namespace orvane::scale::ui
