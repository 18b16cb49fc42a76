#pragma once
// The scale's place in the main window: the settings command, and the pictures of the scale
// dialogs for the screenshots.
#include <QString>

#include "platform/prompter.h"

namespace orvane::app {
class Application;
}
namespace orvane::app::ui {
class CMainFrame;
}

namespace orvane::scale::ui {

// Command 32823 "设置本机电子秤参数": the settings dialog, modal.
void installScaleCommands(app::ui::CMainFrame& frame, app::Application& app, platform::Prompter& prompter);

// For the screenshots, with the scale the settings name (a simulator on a pseudo-terminal):
// the settings dialog after "获取读数" has shown a reading (scale-settings.png), and the
// weighing dialog with a reading and a scanned number (weighing.png), saved into `dir`. A
// picture is taken after at most a few seconds even when no reading came.
void saveScalePictures(app::Application& app, const QString& dir);

}  // namespace orvane::scale::ui
