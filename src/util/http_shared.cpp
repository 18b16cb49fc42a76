/*
 * Keeps one HTTP request, its buffers and its cookie text alive across calls. setup makes the work
 * and header buffers once and, unless told to keep state, restores the standing configuration and
 * empties the cookies. prepare runs setup keeping that state and aims the request at a host, port
 * and path. execute stores the result of executeHttpRequest, and body() uses it to slice the
 * answer out of the work buffer. The request points into buffers and a cookie string owned by this
 * object, so every setup aims those pointers again.
 */
#include "util/http_shared.h"

#include <new>

namespace orvane::util {

bool SharedHttpRequest::setup(bool keep) {
    if (!work_) {
        work_.reset(new (std::nothrow) char[kWorkCapacity]);
        header_.reset(new (std::nothrow) char[kHeaderCapacity]);
        // Both buffers or neither: a half-made pair is released, so ready() stays false and the
        // next setup tries again.
        if (!work_ || !header_) {
            work_.reset();
            header_.reset();
            return false;
        }
        work_[0] = '\0';
        header_[0] = '\0';
        // Fresh buffers mean no configuration exists yet, so `keep` is overridden and the defaults
        // below are applied on first use.
        keep = false;
    }
    if (!keep) {
        request_ = HttpRequest{};
        request_.httpVersion = 1.1;
        request_.acceptGzip = true;
        request_.connectTimeoutS = 30;
        request_.sendTimeoutMs = 120000;
        request_.receiveTimeoutMs = 600000;
        cookies_.clear();
    }
    // Aimed on every call because the reset above replaces the whole request; when keeping, this
    // rewrites the same values.
    request_.workBuffer = work_.get();
    request_.workCapacity = kWorkCapacity;
    request_.responseBuffer = header_.get();
    request_.responseCapacity = kHeaderCapacity;
    request_.cookies = &cookies_;
    request_.cookieCapacity = kCookieCapacity;
    request_.resetPerCall();
    return true;
}

HttpRequest& SharedHttpRequest::prepare(std::string_view host, std::uint16_t port, std::string_view path,
                                        std::optional<std::string_view> body, bool useTls) {
    setup(true);
    // Cleared so body() gives nothing until execute runs again.
    lastResult_ = 0;
    request_.host = std::string(host);
    request_.port = port;
    request_.path = std::string(path);
    request_.body = body;
    request_.useTls = useTls;
    request_.deadlineMs = kHttpDefaultDeadlineMs;
    return request_;
}

int SharedHttpRequest::execute() {
    lastResult_ = executeHttpRequest(request_);
    return lastResult_;
}

std::string_view SharedHttpRequest::body() const {
    // A result of 0 or below means no body; a positive result is taken as the body's length from
    // bodyStart.
    if (lastResult_ <= 0 || request_.bodyStart == nullptr) return {};
    return std::string_view(request_.bodyStart, static_cast<std::size_t>(lastResult_));
}

}  // namespace orvane::util
