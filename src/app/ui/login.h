#pragma once
// The login dialog as the application opens it: at start-up (with the two download boxes)
// and from the menu.
#include <QWidget>

#include "platform/prompter.h"
#include "server/ui/login_dialog.h"

namespace orvane::app {
class Application;
}

namespace orvane::app::ui {

// The dialog's setup as the application uses it.
server::ui::LoginDialogSetup loginDialogSetup(Application& app, platform::Prompter& prompter, bool atStartup);

// True when a valid login exists afterwards.
bool showStartupLogin(Application& app, platform::Prompter& prompter);
bool showMenuLogin(Application& app, platform::Prompter& prompter, QWidget* parent);

}  // namespace orvane::app::ui
