// The Orvane client executable.
#include "app/ui/gui_main.h"

int main(int argc, char** argv) { return orvane::app::ui::runMain(argc, argv); }
