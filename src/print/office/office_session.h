#pragma once
// OfficeSession: the one LibreOffice process of this program run, reached over UNO.
//
// Rules a caller must know:
// - The office starts on first use as a child in its own process group, with a profile and a
//   HOME private to this process (<tmp>/orvane-office-<uid>/<pid>), so the window and
//   orvane-cli on the same home never share an office, and nothing of the user's own office
//   settings is read or changed. Offices left behind by processes that died are killed (found
//   by their profile path) before every start.
// - Every use of the session and of the office's objects happens with lock() held: documents
//   are used from the window thread and from print workers.
// - An office that died (killed, crashed) is noticed by its exit or by DisposedException from
//   a call; forgetDeadOffice() then drops it, and the next ensureRunning() starts a new one.
//   Objects obtained from the old office are dead: compare generation() before using them.
// - shutdown() tells the office to quit, waits for it with a bound, kills what is left of its
//   process group, reaps it and removes the private folder. The programs call it before they
//   end. At exit it is too late to talk to the office (the UNO runtime's own statics may be
//   gone): the session's destructor then only ends the process group by signals, reaps it and
//   removes the folder, and leaves the bridge's objects alone.
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "print/office/uno_support.h"

namespace orvane::print {

class OfficeSession {
 public:
  static OfficeSession& instance();

  OfficeSession(const OfficeSession&) = delete;
  OfficeSession& operator=(const OfficeSession&) = delete;

  std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }

  // With lock() held: true with a connected office, started now if none runs (or the last one
  // died); false with the reason in `error` when it cannot be started.
  bool ensureRunning(std::string& error);
  // With lock() held: after a DisposedException, drops the office and reaps what is left.
  void forgetDeadOffice();
  // With lock() held: the office process has ended (or none was started).
  bool officeEnded() { return childExited(); }
  // With lock() held: the office's desktop and remote context (null when none runs).
  const office::Reference<office::css::frame::XDesktop2>& desktop() const { return bridge_->desktop; }
  const office::Reference<office::css::uno::XComponentContext>& context() const { return bridge_->remote; }
  // Counts office starts: objects from an earlier start belong to a dead office.
  unsigned generation() const { return generation_; }

  pid_t processId();
  std::string startProblem();
  void shutdown();

 private:
  OfficeSession() = default;
  ~OfficeSession();

  bool start(std::string& error);
  bool prepareFolder(std::string& error);
  bool connect(const std::string& pipeName, std::string& error);
  bool childExited();
  void endChild(bool askToQuit);
  void endProcessGroup(std::chrono::milliseconds grace, int signal);

  // The UNO objects, apart so that the destructor at exit can leave them unreleased.
  struct Bridge {
    office::Reference<office::css::uno::XComponentContext> local;
    office::Reference<office::css::uno::XComponentContext> remote;
    office::Reference<office::css::frame::XDesktop2> desktop;
  };

  std::mutex mutex_;
  std::unique_ptr<Bridge> bridge_ = std::make_unique<Bridge>();
  pid_t child_ = 0;
  unsigned generation_ = 0;
  std::string folder_;
  std::string startProblem_;
};

}  // namespace orvane::print
