#pragma once
// Converts a file with the office installed on this machine (soffice --convert-to), for tests
// that need workbooks exactly as the office writes them. The office runs with a private
// profile and HOME inside the test's folder, in its own process group, with a bounded wait;
// it is killed and reaped when the bound passes. A missing office is a failure.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace orvane::test {

// Converts `source` into `outDir` as `format` ("xls", "xlsx"). Empty on success, else why not.
inline std::string convertWithOffice(const std::string& source, const std::string& format,
                                     const std::string& outDir, const std::string& workDir,
                                     std::chrono::seconds bound = std::chrono::seconds(180)) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(outDir, ec);
  fs::create_directories(workDir + "/home", ec);
  const std::string profile = "-env:UserInstallation=file://" + workDir + "/profile";
  const std::string log = workDir + "/soffice-" + format + ".log";
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::setpgid(0, 0);
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::setenv("HOME", (workDir + "/home").c_str(), 1);
    ::execlp("soffice", "soffice", profile.c_str(), "--headless", "--invisible", "--nologo", "--norestore",
             "--nolockcheck", "--convert-to", format.c_str(), "--outdir", outDir.c_str(), source.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  const auto deadline = std::chrono::steady_clock::now() + bound;
  int status = 0;
  for (;;) {
    // Seen to end, but not reaped yet, so that the group's number cannot have been reused.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return "soffice did not finish within the bound (log: " + log + ")";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Whatever the script left in its group (there should be nothing) goes too.
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return "soffice is not installed";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "soffice failed with status " + std::to_string(status) + " (log: " + log + ")";
  const std::string out = outDir + "/" + fs::path(source).stem().string() + "." + format;
  if (!fs::exists(out)) return "soffice wrote no " + out;
  return {};
}

}  // namespace orvane::test
