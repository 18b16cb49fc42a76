// The Orvane client executable: the main window with the work pages this build has.
#include "app/application.h"
#include "app/ui/gui_main.h"
#include "records/ui/pre_record_page.h"
#include "records/ui/upload_runner.h"

int main(int argc, char** argv) {
  orvane::app::ui::PageSet pages;
  pages.make = [](orvane::app::Application& app, orvane::platform::Prompter& prompter, int index,
                  QWidget* parent) -> orvane::app::ui::WorkPage* {
    if (index == 0) return new orvane::records::ui::PreRecordPage(app, prompter, parent);
    return nullptr;
  };
  pages.commands = orvane::records::ui::PreRecordPage::commands();
  pages.install = [](orvane::app::Application& app, orvane::platform::Prompter& prompter,
                     orvane::app::ui::CMainFrame& frame) { orvane::records::ui::installUploadCommands(app, prompter, frame); };
  return orvane::app::ui::runMain(argc, argv, pages);
}
