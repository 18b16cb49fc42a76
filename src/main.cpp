// The Orvane client executable.
#include "app/main_entry.h"

int main(int argc, char** argv) { return orvane::app::runMain(argc, argv); }
