#pragma once
// A call from a worker into the window thread that the worker waits for, as the batch jobs
// need it (the list has handled record n before record n + 1 is built), but that never holds
// up the application's end.
//
// A plain blocking queued call waits for as long as the window thread does not serve it. At
// shutdown the window asks the workers to stop and then joins them; a worker still waiting in
// such a call then waits for ever. This call gives up as soon as the worker's stop token is
// set, and a call given up never runs later: once the worker has gone on, running it would
// act on a state the worker has left.
#include <functional>
#include <stop_token>

namespace orvane::records::ui {

// Runs `call` on the window thread (the thread of the application object) and waits until it
// has run. Returns true when it ran (a stop that comes while it runs ends the wait, not the
// call); false when `stop` was requested before it started (it is then dropped for good), or
// when it could not be delivered (no application object, or its event was discarded). Called
// on the window thread itself, it runs `call` at once.
bool callInWindowThread(std::function<void()> call, std::stop_token stop);

// Posts `call` to the window thread without waiting. False when there is no application object.
bool postToWindowThread(std::function<void()> call);

}  // namespace orvane::records::ui
