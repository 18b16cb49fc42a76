#pragma once
// A fresh home and the real server double on a free loopback port, with orvane-cli run in
// process against both. The password goes through ORVANE_PASSWORD, as a script would give it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "server_double.h"
#include "test_support.h"

namespace orvane::cli::test_support {

class CliAgainstServer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.start({}, test::localZoneHours())); }
  void TearDown() override { unsetenv("ORVANE_PASSWORD"); }

  struct Result {
    int status;
    std::string out, err;
  };
  Result cli(std::vector<std::string> args, const char* password = nullptr) {
    if (password)
      setenv("ORVANE_PASSWORD", password, 1);
    else
      unsetenv("ORVANE_PASSWORD");
    args.insert(args.begin(), {"--home", home.path(), "--server", "127.0.0.1:" + std::to_string(server.port())});
    std::ostringstream out, err;
    int status = run(args, out, err);
    return {status, out.str(), err.str()};
  }

  test::ServerDouble server;
  test::TempDir home;
};

}  // namespace orvane::cli::test_support
