#pragma once
// A private print scheduler for a test program: scripts/start-cups in a fresh folder, on a
// domain socket there, reached through CUPS_SERVER. Its queues PDF (the default) and PDF2
// write each finished job to <folder>/out/<queue>.pdf. Stopped and reaped with the object.
//
// Needs ORVANE_SOURCE_DIR (the source tree, for the script) defined by the test program.
#include <cups/cups.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace orvane::test {

class CupsDouble {
 public:
  ~CupsDouble() { stop(); }

  // Starts the scheduler and points this process (and the programs it starts) at it.
  bool start() {
    std::string script = ORVANE_SOURCE_DIR "/scripts/start-cups";
    std::vector<std::string> args = {"/bin/bash", script, dir_.path(), "--wait"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return false;
    const std::string errPath = dir_ / "start-cups.err";
    script_ = ::fork();
    if (script_ == 0) {
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (err >= 0) ::dup2(err, 2);
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    std::istringstream words(line);
    words >> cupsd_ >> socket_;
    if (cupsd_ <= 0 || socket_.empty()) {
      stop();
      problem_ = "scripts/start-cups said \"" + line + "\": " + readFile(errPath);
      return false;
    }
    ::setenv("CUPS_SERVER", socket_.c_str(), 1);
    cupsSetServer(socket_.c_str());
    return true;
  }

  // Ends the scheduler through its script, which waits for it; the script is reaped here.
  void stop() {
    if (script_ <= 0) return;
    ::kill(script_, SIGTERM);
    for (int i = 0; i < 500; ++i) {
      if (::waitpid(script_, nullptr, WNOHANG) == script_) {
        script_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (cupsd_ > 0) ::kill(cupsd_, SIGKILL);
    ::kill(script_, SIGKILL);
    ::waitpid(script_, nullptr, 0);
    script_ = -1;
  }

  const std::string& socket() const { return socket_; }
  std::string folder() const { return dir_.path(); }
  // Where the queue writes its last finished job.
  std::string output(const std::string& queue) const { return dir_ / ("out/" + queue + ".pdf"); }

  // The newest job sent to the queue, 0 when there was none.
  int lastJob(const std::string& queue) const {
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    int last = 0;
    for (int i = 0; i < count; ++i)
      if (jobs[i].id > last) last = jobs[i].id;
    cupsFreeJobs(count, jobs);
    return last;
  }

  // Waits until the job has ended; true when it completed (not cancelled or aborted).
  bool waitForJob(int job, std::chrono::seconds bound = std::chrono::seconds(60)) const {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
      cups_job_t* jobs = nullptr;
      const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
      ipp_jstate_t state = IPP_JSTATE_PENDING;
      for (int i = 0; i < count; ++i)
        if (jobs[i].id == job) state = jobs[i].state;
      cupsFreeJobs(count, jobs);
      if (state >= IPP_JSTATE_CANCELED) return state == IPP_JSTATE_COMPLETED;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::string errorLog() const { return readFile(dir_ / "log/error_log"); }
  // Why start() failed.
  const std::string& problem() const { return problem_; }

 private:
  TempDir dir_;
  pid_t script_ = -1;
  pid_t cupsd_ = 0;
  std::string socket_;
  std::string problem_;
};

}  // namespace orvane::test
