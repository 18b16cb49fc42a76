#pragma once
// The login dialog as the application opens it: at start-up (with the two download boxes)
// and from the menu.
#include <QWidget>

#include "platform/prompter.h"

namespace orvane::app {
class Application;
}

namespace orvane::app::ui {

// True when a valid login exists afterwards.
bool showStartupLogin(Application& app, platform::Prompter& prompter);
bool showMenuLogin(Application& app, platform::Prompter& prompter, QWidget* parent);

}  // namespace orvane::app::ui
