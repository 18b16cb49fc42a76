#pragma once

namespace orvane::app {

// Everything `main` does: options, start-up, the run, shutdown. Returns the exit status.
int runMain(int argc, char** argv);

}  // namespace orvane::app
