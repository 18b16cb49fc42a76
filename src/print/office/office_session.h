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
// - shutdown() (also run when the module is unloaded at exit) tells the office to quit,
//   waits for it with a bound, kills what is left of its process group, reaps it and removes
//   the private folder.
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <sys/types.h>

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
  // With lock() held: the office's desktop and remote context (null when none runs).
  const office::Reference<office::css::frame::XDesktop2>& desktop() const { return desktop_; }
  const office::Reference<office::css::uno::XComponentContext>& context() const { return remote_; }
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

  std::mutex mutex_;
  office::Reference<office::css::uno::XComponentContext> local_;
  office::Reference<office::css::uno::XComponentContext> remote_;
  office::Reference<office::css::frame::XDesktop2> desktop_;
  pid_t child_ = 0;
  unsigned generation_ = 0;
  std::string folder_;
  std::string startProblem_;
};

}  // namespace orvane::print
