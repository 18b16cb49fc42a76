#pragma once

namespace orvane::app::ui {

// The executable's main: the window when a display is there (or --console is not given),
// else the console start-up. Returns the exit status.
int runMain(int argc, char** argv);

}  // namespace orvane::app::ui
