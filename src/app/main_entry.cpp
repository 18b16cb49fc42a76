#include "app/main_entry.h"

namespace orvane::app {

int runMain(int, char**) { return 0; }

}  // namespace orvane::app
