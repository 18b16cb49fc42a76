#pragma once
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/prompter.h"

namespace orvane::app {
class Application;
}

namespace orvane::app::ui {

class WorkPage;
class CMainFrame;

// The work pages the executable links in. The frame knows only the page protocol; the
// pages live in the subsystems' ui libraries above it.
struct PageSet {
  // Page `index` as a child of `parent`, or nullptr for a page this build lacks.
  std::function<WorkPage*(Application& app, platform::Prompter& prompter, int index, QWidget* parent)> make;
  // The page commands (save, delete, ...) those pages carry out.
  std::vector<int> commands;
  // Frame commands whose dialogs live in the subsystems' views: each installs its handlers in
  // the frame once it exists.
  std::vector<std::function<void(CMainFrame& frame, Application& app, platform::Prompter& prompter)>> frameCommands;
  // Pictures of those dialogs for the screenshots, each saved into the folder given.
  std::vector<std::function<void(Application& app, const QString& dir)>> dialogPictures;
};

// The executable's main: the window when a display is there (or --console is not given),
// else the console start-up. Returns the exit status.
int runMain(int argc, char** argv, const PageSet& pages = {});

}  // namespace orvane::app::ui
