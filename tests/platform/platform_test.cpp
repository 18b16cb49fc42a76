/*
 * Checks the platform layer against fixed inputs: which home directory is chosen, how a home path
 * becomes an instance name and a lock held across objects and processes, where that lock lives
 * when there is no runtime directory, the activation message sent over a Unix socket, the
 * auto-reset event, free space and locale ids. Each test builds its files in its own TempDir and
 * passes paths and environment values as arguments, so the real home and runtime folders are never
 * touched.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/auto_reset_event.h"
#include "platform/instance.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "test_support.h"

namespace orvane::platform {
namespace {

TEST(HomeTest, ChoosesInTheDocumentedOrder) {
  test::TempDir dir;
  const std::string exeWithData = dir / "exe";
  ASSERT_TRUE(makeDirectories(exeWithData + "/DATA"));
  struct Case {
    const char* what;
    std::string arg;
    const char* env;
    std::string exe;
    const char* xdg;
    std::string expectDir;
    const char* expectSource;
    std::string installed = {};
  };
  const std::string writableExe = dir / "bin";
  ASSERT_TRUE(makeDirectories(writableExe));
  // The order is --home, then ORVANE_HOME with its trailing slash dropped, then the executable's
  // directory, then XDG_DATA_HOME/orvane, then ~/.local/share/orvane. When `installed` names the
  // executable's directory, with or without a slash, that directory is kept only if it holds DATA;
  // being writable is not enough.
  const Case cases[] = {
      {"--home wins", dir / "a", "/env", exeWithData, "/xdg", dir / "a", "--home"},
      {"then ORVANE_HOME", "", "/env/home/", exeWithData, "/xdg", "/env/home", "ORVANE_HOME"},
      {"then the executable's directory", "", "", exeWithData, "/xdg", exeWithData, "executable"},
      {"then XDG", "", nullptr, "/nonexistent/bin", "/xdg", "/xdg/orvane", "XDG"},
      {"XDG unset: ~/.local/share", "", nullptr, "", nullptr, "/home/clerk/.local/share/orvane", "XDG"},
      {"a writable executable's directory", "", nullptr, writableExe, "/xdg", writableExe, "executable"},
      // Root can write /usr/bin: an installed program must not fill it with a home.
      {"the installed folder, writable", "", nullptr, writableExe, "/xdg", "/xdg/orvane", "XDG", writableExe + "/"},
      {"the installed folder holding DATA", "", nullptr, exeWithData, "/xdg", exeWithData, "executable", exeWithData},
  };
  for (const auto& c : cases) {
    HomeChoice h = resolveHome(c.arg, c.env, c.exe, c.xdg, "/home/clerk", c.installed);
    EXPECT_EQ(h.dir, c.expectDir) << c.what;
    EXPECT_EQ(h.source, c.expectSource) << c.what;
  }
  // Dot and dot-dot parts, doubled slashes and the trailing slash are removed, but letter case is
  // kept.
  EXPECT_EQ(absolutePath("/a/./b//c/../D/"), "/a/b/D") << "case is kept";
}

TEST(InstanceTest, NameIsTheDigestOfTheUpperCasedPath) {
  // Golden values: MD5 of the UTF-16LE upper-cased path with its trailing slash, and CRC-32 of
  // the first 16 digits in UTF-16LE.
  EXPECT_EQ(instanceName("/home/clerk/Orvane"), "c26d21cc3ac657acb67b2345edf928b6");
  // Upper-casing and the added trailing slash make both spellings give the same digest as the line
  // above.
  EXPECT_EQ(instanceName("/HOME/clerk/orvane/"), "c26d21cc3ac657acb67b2345edf928b6");
  EXPECT_EQ(windowKey("c26d21cc3ac657acb67b2345edf928b6"), 0x36edcc28u);
  EXPECT_EQ(instanceName("/tmp/数据"), "f4ac5586c8c158d2882029e01823f10f");
  EXPECT_NE(instanceName("/tmp/a"), instanceName("/tmp/b"));
}

TEST(InstanceTest, OneLockPerHomeAcrossObjectsAndProcesses) {
  test::TempDir runtime;
  InstanceLock first;
  // The lock is keyed by the home's instance name, so "/srv/ORVANE" below collides with
  // "/srv/Orvane", while "/srv/other" does not.
  ASSERT_EQ(first.acquire("/srv/Orvane", runtime.path()), InstanceLock::Result::Acquired);
  InstanceLock second;
  EXPECT_EQ(second.acquire("/srv/ORVANE", runtime.path()), InstanceLock::Result::AlreadyRunning)
      << "the same home in other letter case is the same instance";
  InstanceLock other;
  EXPECT_EQ(other.acquire("/srv/other", runtime.path()), InstanceLock::Result::Acquired);

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    InstanceLock child;
    // The child exits 0 only if it is refused, so the parent's check proves the lock holds across
    // processes, not just across objects.
    _exit(child.acquire("/srv/Orvane", runtime.path()) == InstanceLock::Result::AlreadyRunning ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process is refused too";

  // Once released, the same home can be taken by the object that was refused before.
  first.release();
  EXPECT_EQ(second.acquire("/srv/ORVANE", runtime.path()), InstanceLock::Result::Acquired);
}

// Everything happens inside the test's own folder, which stands for /tmp.
TEST(InstanceTest, WithoutARuntimeDirectoryTheLockLivesInAPrivateOne) {
  // The private directory's name carries the user id, e.g. orvane-1000 for uid 1000.
  const std::string own = "orvane-" + std::to_string(getuid());
  struct Case {
    const char* what;
    const char* xdg;                                  // relative to the test folder; null: unset
    std::function<void(const std::string&)> prepare;  // gets the test folder
    const char* expect;                               // relative to the test folder; "": the folder itself
  };
  const Case cases[] = {
      {"a usable XDG_RUNTIME_DIR", "xdg", [](const std::string& t) { ASSERT_TRUE(makeDirectories(t + "/xdg")); },
       "xdg"},
      {"unset: a private directory is made", nullptr, nullptr, own.c_str()},
      {"missing XDG_RUNTIME_DIR: the private directory", "gone", nullptr, own.c_str()},
      {"a private directory others can read is not trusted", nullptr,
       [&own](const std::string& t) { ASSERT_EQ(mkdir((t + "/" + own).c_str(), 0755), 0); }, ""},
      {"a link in its place is not followed", nullptr,
       [&own](const std::string& t) {
         ASSERT_EQ(mkdir((t + "/elsewhere").c_str(), 0700), 0);
         ASSERT_EQ(symlink((t + "/elsewhere").c_str(), (t + "/" + own).c_str()), 0);
       },
       ""},
  };
  for (const auto& c : cases) {
    test::TempDir tmp;
    if (c.prepare) c.prepare(tmp.path());
    const std::string xdg = c.xdg ? tmp / c.xdg : std::string();
    const std::string dir = runtimeDirectory(c.xdg ? xdg.c_str() : nullptr, tmp.path());
    // An expect of "" means runtimeDirectory returned the test folder itself: a private directory
    // readable by others, or a link in its place, is passed over, not used.
    EXPECT_EQ(dir, *c.expect ? tmp / c.expect : tmp.path()) << c.what;
    if (dir == tmp / own) {
      struct stat st {};
      // lstat, so the mode is that of the directory itself and a link is not followed.
      ASSERT_EQ(lstat(dir.c_str(), &st), 0) << c.what;
      EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what << ": other users can neither take nor see the lock";
    }
  }
}

TEST(InstanceTest, ActivationRequestReachesTheListener) {
  test::TempDir runtime;
  InstanceLock lock;
  ASSERT_EQ(lock.acquire("/srv/x", runtime.path()), InstanceLock::Result::Acquired);
  // With no socket bound at the path, the request fails instead of blocking.
  EXPECT_FALSE(requestActivation(lock.activationPath())) << "nobody listens yet";

  int server = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, lock.activationPath().c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(server, 1), 0);
  EXPECT_TRUE(requestActivation(lock.activationPath()));
  int conn = accept(server, nullptr, nullptr);
  char buf[32] = {};
  // The message is the 9 bytes "activate\n"; buf is one byte larger than the read, so it stays
  // null-terminated for EXPECT_STREQ.
  EXPECT_EQ(read(conn, buf, sizeof buf - 1), 9);
  EXPECT_STREQ(buf, "activate\n");
  close(conn);
  close(server);
}

TEST(AutoResetEventTest, OneSetLetsOneWaiterThrough) {
  AutoResetEvent event;
  EXPECT_FALSE(event.waitFor(std::chrono::milliseconds(10))) << "created not set";
  std::atomic<int> passed{0};
  std::thread a([&] { event.wait(); ++passed; });
  std::thread b([&] { event.wait(); ++passed; });
  event.set();
  while (passed.load() < 1) std::this_thread::yield();
  // The wait gives the second waiter time to get through as well if one set wrongly released both.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(passed.load(), 1) << "the event resets after letting one waiter through";
  event.set();
  a.join();
  b.join();
  EXPECT_EQ(passed.load(), 2);
  EXPECT_FALSE(event.waitFor(std::chrono::milliseconds(1)));
  {
    event.set();
    // The guard takes the set state when made and sets it again when destroyed, as the two waitFor
    // checks on either side show.
    EventGuard guard(event);
    EXPECT_FALSE(event.waitFor(std::chrono::milliseconds(1))) << "held by the guard";
  }
  EXPECT_TRUE(event.waitFor(std::chrono::milliseconds(1))) << "released by the guard";
}

TEST(SystemTest, FreeSpaceAndLocale) {
  test::TempDir dir;
  EXPECT_GT(freeSpace(dir.path()), 0);
  // A path that does not exist gives -1, not 0.
  EXPECT_EQ(freeSpace(dir / "missing/deeper"), -1);
  EXPECT_EQ(localeIdFromLang("zh_TW.UTF-8"), 1028);
  EXPECT_EQ(localeIdFromLang("zh_HK"), 3076);
  EXPECT_EQ(localeIdFromLang("en_US.UTF-8"), 1033);
  // A language not in the table, like de_DE, falls back to the same 2052 as no language at all.
  EXPECT_EQ(localeIdFromLang("de_DE.UTF-8"), 2052);
  EXPECT_EQ(localeIdFromLang(nullptr), 2052);
}

}  // namespace
}  // namespace orvane::platform
