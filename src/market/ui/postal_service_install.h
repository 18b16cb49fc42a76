#pragma once
// The postal service in the window: the routes every print run tries first, the batch labels
// of the pre-record list and the return-address check of the saves, built on the application's
// home, settings, login and reference data as they are at the time of each call.
#include <memory>

#include "app/application.h"
#include "print/print_context.h"

namespace orvane::app::ui {
class CMainFrame;
}

namespace orvane::market::ui {

// The application's postal routes (what installPostalService sets).
std::shared_ptr<print::PostalRoutes> applicationPostalRoutes(app::Application& app);

// Sets the application's postal service (a frame command: it runs once the frame exists).
void installPostalService(app::ui::CMainFrame& frame, app::Application& app, platform::Prompter& prompter);

}  // namespace orvane::market::ui
