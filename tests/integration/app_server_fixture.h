#pragma once
// The application started in a fresh home against the real server double on a free loopback
// port, as the window starts it (no login yet).
#include <gtest/gtest.h>

#include <string>

#include "app/application.h"
#include "server_double.h"
#include "test_support.h"

namespace orvane::app::test_support {

class AppAgainstServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start({}, test::localZoneHours())) << "looked for " << test::serverExecutable();
    StartupOptions o;
    o.home = home.path();
    o.runtimeDir = runtime.path();
    o.server = "127.0.0.1:" + std::to_string(server.port());
    ASSERT_EQ(app.initInstance(o), StartResult::Started);
  }

  test::ServerDouble server;
  test::TempDir home;
  test::TempDir runtime;
  platform::ScriptedPrompter prompter;
  Application app{prompter};
};

}  // namespace orvane::app::test_support
