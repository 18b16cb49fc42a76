// The client's start-up as a clerk's machine runs it: the real executable, a fresh home, the
// server double, the login given with --login.
#include <gtest/gtest.h>

#include <cstdio>

#include "server_double.h"
#include "test_support.h"

namespace orvane::app {
namespace {

// Runs a shell command with stderr merged into stdout and returns all its output; status is left
// untouched when popen fails, which is why callers start it at -1.
std::string runCommand(const std::string& command, int& status) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  // Reads until the pipe ends, appending each chunk by its length, so output with zero bytes is
  // kept whole.
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // pclose returns the wait status, so 0 means the client exited normally with code 0.
  status = pclose(p);
  return out;
}

TEST(StartupOrderTest, FreshHomeWithLoginRunsEveryStepInOrder) {
  test::ServerDouble server;
  ASSERT_TRUE(server.start({}, test::localZoneHours()));
  test::TempDir home;
  test::TempDir runtime;
  // The home path is single-quoted so the shell passes it as one argument even if it contains
  // spaces.
  const std::string client = test::buildDir() + "/src/orvane --console --home '" + home.path() + "' --server 127.0.0.1:" +
                             std::to_string(server.port());
  int status = -1;
  const std::string out = runCommand("XDG_RUNTIME_DIR='" + runtime.path() + "' " + client + " --login demo:demo", status);
  EXPECT_EQ(status, 0) << out;
  // Each marker is searched from where the previous one was found, so the steps must appear in
  // this order: the data files before the dictionary, the reference data download check before the
  // login, and the emskind.txt copy after it.
  const char* order[] = {"home directory: ", "instance ", "directories ready", "free space ",
                         "rsdata.dat", "recinput.dat", "recgoods.dat", "recweight.dat", "reccheck.dat", "recxoo.dat",
                         "goods-name dictionary", "settings:", "table lock set", "company server 127.0.0.1:",
                         "reference data download: 0", "logged in", "emskind.txt: newer copy stored",
                         "reference data loaded", "old marketplace pictures: 0 deleted", "start-up complete"};
  std::size_t at = 0;
  for (const char* step : order) {
    const std::size_t found = out.find(step, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << out;
    at = found;
  }
  EXPECT_EQ(test::readFile(home / "DATA_SYS/last.dat"), "demo");

  // The second run reuses the same home and runtime directory; a wrong password must end with a
  // nonzero status and never reach the start-up complete line.
  const std::string refused = runCommand("XDG_RUNTIME_DIR='" + runtime.path() + "' " + client + " --login demo:nope", status);
  EXPECT_NE(status, 0);
  EXPECT_NE(refused.find("密码不正确。"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("start-up complete"), std::string::npos);
}

// The measuring start: the real window offscreen, its report once it is shown, then the end
// without a clerk to answer the close questions.
TEST(StartupOrderTest, StartupTimeReportsTheShownWindowAndEnds) {
  test::ServerDouble server;
  ASSERT_TRUE(server.start({}, test::localZoneHours()));
  test::TempDir home;
  test::TempDir runtime;
  int status = -1;
  // The offscreen platform lets the real window be shown without a display, and --startup-time
  // makes the client print the report line parsed below.
  const std::string out =
      runCommand("QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR='" + runtime.path() + "' " + test::buildDir() +
                     "/src/orvane --home '" + home.path() + "' --server 127.0.0.1:" + std::to_string(server.port()) +
                     " --login demo:demo --startup-time",
                 status);
  EXPECT_EQ(status, 0) << out;
  const std::size_t at = out.find("main window shown after ");
  ASSERT_NE(at, std::string::npos) << out;
  long ms = -1, rss = -1, hwm = -1;
  // sscanf returns how many fields it converted, so 3 proves the time and both memory figures were
  // present in the expected form.
  ASSERT_EQ(std::sscanf(out.c_str() + at, "main window shown after %ld ms; VmRSS %ld kB, VmHWM %ld kB", &ms, &rss, &hwm),
            3)
      << out;
  EXPECT_GE(ms, 0);
  EXPECT_GT(rss, 0);
  EXPECT_GE(hwm, rss) << "the high-water mark is never below the resident size";
  // last.dat holding the account shows this run also passed through a successful login.
  EXPECT_EQ(test::readFile(home / "DATA_SYS/last.dat"), "demo") << "the start went through the login";
}

}  // namespace
}  // namespace orvane::app
