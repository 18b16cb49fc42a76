#pragma once
// Small helpers of the login and reference-data tests that talk to scripted loopback servers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "test_support.h"

namespace orvane::server::testing {

using orvane::test::RefusingPort;

// A whole HTTP/1.0 answer with `status` ("200 OK") and `body`.
inline std::string httpAnswer(std::string_view status, std::string_view body) {
    return "HTTP/1.0 " + std::string(status) + "\r\nContent-Type: text/plain\r\n\r\n" + std::string(body);
}

}  // namespace orvane::server::testing
