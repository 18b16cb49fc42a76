#pragma once
// Small helpers of the login and reference-data tests that talk to scripted loopback servers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::server::testing {

// A loopback port nothing listens on: bound once by the system, then released.
inline std::uint16_t unusedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// A whole HTTP/1.0 answer with `status` ("200 OK") and `body`.
inline std::string httpAnswer(std::string_view status, std::string_view body) {
    return "HTTP/1.0 " + std::string(status) + "\r\nContent-Type: text/plain\r\n\r\n" + std::string(body);
}

}  // namespace orvane::server::testing
