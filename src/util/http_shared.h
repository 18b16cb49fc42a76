#pragma once
// The application's own long-lived HTTP request: large downloads (templates, shared files),
// the big statement queries and the JSON gateway go through it, so its buffers are made once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/http.h"

namespace orvane::util {

class SharedHttpRequest {
public:
    static constexpr std::size_t kWorkCapacity = 8096000;
    static constexpr std::size_t kHeaderCapacity = 48000;
    static constexpr std::size_t kCookieCapacity = 1024;
    // The longest body an answer may carry: the body area of the work buffer less its
    // terminator. Whatever the client advertises as its limit must not exceed this.
    static constexpr std::size_t kLargestBody = kWorkCapacity - kHttpBodyReserve - 1;

    // Makes the buffers (once) and sets the standing configuration: HTTP 1.1, gzip accepted,
    // connect 30 s, send 120 s, receive 600 s, its own cookie text. With `keep`, a request set
    // up before keeps its configuration and cookies. False when the buffers cannot be had.
    bool setup(bool keep = false);
    bool ready() const { return work_ != nullptr; }

    // Clears the per-call fields and aims the request with the standing deadline (600 s); the
    // caller may adjust further fields (content type, extra headers, a shorter deadline) before
    // executeHttpRequest.
    HttpRequest& prepare(std::string_view host, std::uint16_t port, std::string_view path,
                         std::optional<std::string_view> body = std::nullopt, bool useTls = false);

    // executeHttpRequest on the prepared request; the result is also kept for body().
    int execute();

    HttpRequest& request() { return request_; }
    std::string& cookies() { return cookies_; }
    // The body of the last successful execute (empty after a failure; valid until the next call).
    std::string_view body() const;

private:
    std::unique_ptr<char[]> work_;
    std::unique_ptr<char[]> header_;
    std::string cookies_;
    HttpRequest request_;
    int lastResult_ = 0;
};

}  // namespace orvane::util
