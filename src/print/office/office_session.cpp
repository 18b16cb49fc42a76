#include "print/office/office_session.h"

#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <osl/file.hxx>
#include <rtl/bootstrap.hxx>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace orvane::print {
namespace {

namespace fs = std::filesystem;
using namespace office;
using Clock = std::chrono::steady_clock;

// How long an office may take from its start to answering on its pipe. A cold start takes
// about a second; a loaded machine or a sanitizer build takes longer.
constexpr auto kStartBound = std::chrono::seconds(90);
// How long a quitting office may take before its process group is killed.
constexpr auto kQuitBound = std::chrono::seconds(10);
constexpr auto kPoll = std::chrono::milliseconds(20);

// Where the session leaves the bridge's objects at exit (volatile: the store must happen, so
// that a leak checker still finds them reachable).
void* volatile keptAtExit = nullptr;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The folder that holds the private folders of every process of this user.
std::string baseFolder() {
  std::string tmp = environment("TMPDIR");
  if (tmp.empty()) tmp = "/tmp";
  return tmp + "/orvane-office-" + std::to_string(::getuid());
}

// The user's own home (for the fonts installed there), whatever HOME the office gets.
std::string realHome() {
  std::string home = environment("HOME");
  if (!home.empty()) return home;
  const passwd* pw = ::getpwuid(::getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

// A folder of ours that no one else can read or replace: created 0700, or an existing one
// owned by this user (not a link), tightened to 0700.
bool privateFolder(const std::string& path, std::string& error) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    error = path + " is not a folder of this user";
    return false;
  }
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
    error = "cannot protect " + path;
    return false;
  }
  return true;
}

bool writeText(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out.flush());
}

std::optional<long> numberName(const std::string& name) {
  if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::strtol(name.c_str(), nullptr, 10);
}

bool processAlive(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// Kills every process whose command line names `marker` (an office's profile path).
void killProcessesNaming(const std::string& marker, const std::string& markerUrl) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return;
  while (dirent* entry = ::readdir(proc)) {
    const auto pid = numberName(entry->d_name);
    if (!pid || *pid == ::getpid()) continue;
    std::ifstream in("/proc/" + std::string(entry->d_name) + "/cmdline", std::ios::binary);
    const std::string cmdline{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (cmdline.find(marker) != std::string::npos || cmdline.find(markerUrl) != std::string::npos)
      ::kill(static_cast<pid_t>(*pid), SIGKILL);
  }
  ::closedir(proc);
}

// The font alias file installed beside this module.
std::string moduleFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&baseFolder), &info) == 0 || !info.dli_fname) return "";
  std::error_code ec;
  return fs::canonical(info.dli_fname, ec).parent_path().string();
}

// Autosave and document recovery off: the office only ever holds temporary work.
constexpr std::string_view kRegistry = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Recovery/AutoSave"><prop oor:name="Enabled" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Recovery/RecoveryInfo"><prop oor:name="Enabled" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Save/Document"><prop oor:name="CreateBackup" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
)";

std::string xmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// The fontconfig file the office reads instead of the system's: the system's configuration,
// the fonts of the user's real home (the office's HOME is private), and our aliases for the
// font names the templates use.
std::string fontConfig(const std::string& aliasFile) {
  const std::string home = realHome();
  // The same folder the barcode fonts are installed into (platform::userFontDirectory): a
  // relative XDG_DATA_HOME is invalid and counts as unset.
  std::string dataHome = environment("XDG_DATA_HOME");
  if (dataHome.empty() || dataHome.front() != '/') dataHome = home.empty() ? "" : home + "/.local/share";
  std::string out = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
  out += "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n";
  if (!dataHome.empty()) out += "  <dir>" + xmlEscaped(dataHome) + "/fonts</dir>\n";
  if (!home.empty()) out += "  <dir>" + xmlEscaped(home) + "/.fonts</dir>\n";
  if (!aliasFile.empty()) out += "  <include ignore_missing=\"yes\">" + xmlEscaped(aliasFile) + "</include>\n";
  out += "</fontconfig>\n";
  return out;
}

}  // namespace

std::string office::fileUrl(const std::string& path) {
  std::error_code ec;
  const std::string absolute = fs::absolute(path, ec).string();
  OUString url;
  if (osl::FileBase::getFileURLFromSystemPath(ustr(ec ? path : absolute), url) != osl::FileBase::E_None) return "";
  return utf8(url);
}

OfficeSession& OfficeSession::instance() {
  static OfficeSession session;
  return session;
}

OfficeSession::~OfficeSession() {
  auto guard = lock();
  endProcessGroup(std::chrono::seconds(3), SIGTERM);
  if (!folder_.empty()) {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  // The bridge's objects of an office not shut down stay where they are: still reachable,
  // never released.
  if (bridge_->local.is() || bridge_->remote.is() || bridge_->desktop.is()) keptAtExit = bridge_.release();
}

pid_t OfficeSession::processId() {
  auto guard = lock();
  return child_;
}

std::string OfficeSession::startProblem() {
  auto guard = lock();
  return startProblem_;
}

bool OfficeSession::childExited() {
  if (child_ <= 0) return true;
  siginfo_t info{};
  // WNOWAIT: an exited child stays a zombie, so its process group cannot be reused before we
  // kill what is left of it.
  if (::waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
  return info.si_pid == child_;
}

ORVANE_UNO_CALLS bool OfficeSession::ensureRunning(std::string& error) {
  if (bridge_->desktop.is() && !childExited()) return true;
  if (child_ > 0 || bridge_->desktop.is()) endChild(false);
  if (start(error)) {
    startProblem_.clear();
    return true;
  }
  startProblem_ = error;
  endChild(false);
  return false;
}

void OfficeSession::forgetDeadOffice() { endChild(false); }

bool OfficeSession::prepareFolder(std::string& error) {
  const std::string base = baseFolder();
  if (!privateFolder(base, error)) return false;
  folder_ = base + "/" + std::to_string(::getpid());
  // Folders of processes that are gone, with any office still running on their profile (a
  // program that crashed or was killed leaves its office behind). Our own number may have been
  // used by an earlier process, so our folder is cleared as well.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(base, ec)) {
    const auto pid = numberName(entry.path().filename().string());
    if (!pid || (*pid != ::getpid() && processAlive(*pid))) continue;
    const std::string profile = entry.path().string() + "/profile";
    killProcessesNaming(profile, fileUrl(profile));
    std::error_code removeError;
    fs::remove_all(entry.path(), removeError);
  }
  fs::remove_all(folder_, ec);
  if (!privateFolder(folder_, error)) return false;
  const bool made = fs::create_directories(folder_ + "/home", ec) && fs::create_directories(folder_ + "/profile/user", ec);
  if (!made || !writeText(folder_ + "/profile/user/registrymodifications.xcu", kRegistry)) {
    error = "cannot prepare the office profile in " + folder_;
    return false;
  }
  const std::string folder = moduleFolder();
  const std::string aliases = folder.empty() ? "" : folder + "/orvane-office-fonts.conf";
  if (!writeText(folder_ + "/fonts.conf", fontConfig(fs::exists(aliases, ec) ? aliases : ""))) {
    error = "cannot write " + folder_ + "/fonts.conf";
    return false;
  }
  return true;
}

ORVANE_UNO_CALLS bool OfficeSession::start(std::string& error) {
  std::string soffice = environment("ORVANE_SOFFICE");
  if (soffice.empty()) soffice = ORVANE_OFFICE_PROGRAM "/soffice";
  if (::access(soffice.c_str(), X_OK) != 0) {
    error = soffice + " is not installed";
    return false;
  }
  if (!prepareFolder(error)) return false;

  // The local end of the bridge, made once per process.
  if (!bridge_->local.is()) {
    try {
      rtl::Bootstrap::set(OUString::createFromAscii("URE_BOOTSTRAP"),
                          ustr("vnd.sun.star.pathname:" ORVANE_OFFICE_PROGRAM "/fundamentalrc"));
      bridge_->local = cppu::defaultBootstrap_InitialComponentContext();
    } catch (const css::uno::Exception& e) {
      error = describe("cannot start UNO", e);
      return false;
    }
  }

  ++generation_;
  const std::string pipe = "orvane_office_" + std::to_string(::getpid()) + "_" + std::to_string(generation_);
  std::vector<std::string> args = {soffice,
                                   "-env:UserInstallation=" + fileUrl(folder_ + "/profile"),
                                   "--headless",
                                   "--invisible",
                                   "--nologo",
                                   "--norestore",
                                   "--nodefault",
                                   "--nolockcheck",
                                   "--accept=pipe,name=" + pipe + ";urp;"};
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    // Everything the office derives from HOME stays in the private home.
    if (name == "HOME" || name == "FONTCONFIG_FILE" || name == "XDG_CONFIG_HOME" || name == "XDG_CACHE_HOME" ||
        name == "XDG_DATA_HOME")
      continue;
    env.emplace_back(entry);
  }
  env.push_back("HOME=" + folder_ + "/home");
  env.push_back("FONTCONFIG_FILE=" + folder_ + "/fonts.conf");
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  ::posix_spawnattr_init(&attr);
  ::posix_spawn_file_actions_init(&actions);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2}) sigaddset(&defaults, s);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  ::posix_spawnattr_setpgroup(&attr, 0);  // its own group: a terminal's Ctrl+C is ours to handle
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &defaults);
  const std::string log = folder_ + "/office.log";
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // Nothing of ours (table files and their locks, sockets) may live on in the office.
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, soffice.c_str(), &actions, &attr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  if (spawned != 0) {
    error = "cannot run " + soffice + ": " + std::strerror(spawned);
    return false;
  }
  child_ = pid;
  return connect(pipe, error);
}

ORVANE_UNO_CALLS bool OfficeSession::connect(const std::string& pipeName, std::string& error) {
  try {
    Reference<css::bridge::XUnoUrlResolver> resolver = css::bridge::UnoUrlResolver::create(bridge_->local);
    const OUString url = ustr("uno:pipe,name=" + pipeName + ";urp;StarOffice.ComponentContext");
    const auto deadline = Clock::now() + kStartBound;
    while (!bridge_->remote.is()) {
      try {
        bridge_->remote.set(resolver->resolve(url), UNO_QUERY);
      } catch (const css::connection::NoConnectException&) {
        // not listening yet
      }
      if (bridge_->remote.is()) break;
      if (childExited()) {
        error = "the office ended while starting; see " + folder_ + "/office.log";
        return false;
      }
      if (Clock::now() > deadline) {
        error = "the office did not answer within " + std::to_string(kStartBound.count()) + " s";
        return false;
      }
      std::this_thread::sleep_for(kPoll);
    }
    bridge_->desktop = css::frame::Desktop::create(bridge_->remote);
    return bridge_->desktop.is();
  } catch (const css::uno::Exception& e) {
    error = describe("cannot connect to the office", e);
    return false;
  }
}

ORVANE_UNO_CALLS void OfficeSession::endChild(bool askToQuit) {
  bool asked = false;
  if (askToQuit && bridge_->desktop.is() && !childExited()) {
    try {
      asked = bridge_->desktop->terminate();
    } catch (const css::uno::Exception&) {
      asked = true;  // the bridge closes as the office quits
    }
  }
  bridge_->desktop.clear();
  bridge_->remote.clear();
  endProcessGroup(asked ? std::chrono::duration_cast<std::chrono::milliseconds>(kQuitBound)
                        : std::chrono::milliseconds(0),
                  0);
}

// Waits up to `grace` for the office to end (after `signal`, when one is given), then kills
// its whole process group (the office's own processes go with the one we started) and reaps it.
void OfficeSession::endProcessGroup(std::chrono::milliseconds grace, int signal) {
  if (child_ <= 0) return;
  if (signal != 0 && !childExited()) ::kill(-child_, signal);
  const auto deadline = Clock::now() + grace;
  while (!childExited() && Clock::now() < deadline) std::this_thread::sleep_for(kPoll);
  ::kill(-child_, SIGKILL);
  while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
  }
  child_ = 0;
}

ORVANE_UNO_CALLS void OfficeSession::shutdown() {
  auto guard = lock();
  endChild(true);
  if (bridge_->local.is()) {
    // Disposing the local context releases the bridge and its threads.
    try {
      Reference<css::lang::XComponent>(bridge_->local, UNO_QUERY_THROW)->dispose();
    } catch (const css::uno::Exception&) {
    }
    bridge_->local.clear();
  }
  if (!folder_.empty()) {
    std::error_code ec;
    fs::remove_all(folder_, ec);
    folder_.clear();
  }
}

}  // namespace orvane::print
