#include "server/base_data_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "server/endpoints.h"
#include "server/login.h"
#include "util/numbers.h"
#include "util/socket.h"

namespace orvane::server {

namespace {

constexpr int kTransferTimeoutMs = 300000;
constexpr int kConnectTimeoutMs = 60000;
constexpr std::size_t kHeaderCapacity = 16384;
constexpr std::size_t kWriteChunk = 65536;
constexpr std::size_t kRedirectMaxBytes = 61;  // the first byte and up to 60 more
constexpr int kRedirected = 1;
constexpr int kMaxInterimAnswers = 16;

// Writes scrambled bytes to a file descriptor through a small buffer.
class ScrambledWriter {
public:
    explicit ScrambledWriter(int fd) : fd_(fd) { buffer_.reserve(kWriteChunk); }

    bool put(unsigned char plain) {
        // 0xFF is no GBK byte; kept, it would scramble to the 0 byte that ends the cache text.
        if (plain == 0xFF) plain = '?';
        buffer_.push_back(static_cast<char>(plain ^ kCacheKey));
        return buffer_.size() < kWriteChunk || flush();
    }

    bool flush() {
        std::size_t pos = 0;
        while (pos < buffer_.size()) {
            ssize_t n = ::write(fd_, buffer_.data() + pos, buffer_.size() - pos);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            pos += static_cast<std::size_t>(n);
        }
        buffer_.clear();
        return true;
    }

private:
    int fd_;
    std::vector<char> buffer_;
};

int statusOf(std::string_view header) {
    std::string_view line = header.substr(0, header.find('\n'));
    std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return 0;
    return static_cast<int>(util::leadingInteger(line.substr(blank + 1)).value_or(0));
}

// Copies the body after its leading "C" into the cache file, up to and including the 0x07.
// The file replaces the cache only when it loads as reference data.
int storeBody(util::BufferedReader& reader, const std::string& cachePath) {
    const std::string temporary = cachePath + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return kBaseDataFile;
    ScrambledWriter writer(fd);
    bool complete = false;
    bool written = true;
    std::size_t stored = 0;
    for (int c; stored < kBaseDataMaxBytes && (c = reader.get()) >= 0;) {
        if (!writer.put(static_cast<unsigned char>(c))) {
            written = false;
            break;
        }
        ++stored;
        if (c == 0x07) {
            complete = true;
            break;
        }
    }
    written = written && writer.flush() && ::fsync(fd) == 0;
    if (::close(fd) != 0) written = false;
    // A closing byte alone proves nothing: an error page that happens to start with "C" and
    // to hold a 0x07 must not replace a good cache. The loader decides.
    const bool usable = written && complete && !loadBaseDataFile(temporary, nullptr, {})->kinds().empty();
    if (usable && std::rename(temporary.c_str(), cachePath.c_str()) == 0) return kBaseDataDone;
    ::unlink(temporary.c_str());
    if (reader.deadlinePassed()) return kBaseDataTimedOut;
    if (!written || usable) return kBaseDataFile;
    return kBaseDataCut;
}

// One request. A redirect answer comes back in `redirect` with the result kRedirected.
int fetchOnce(const GatewayEndpoint& to, std::string_view siteId, const std::string& cachePath,
              const util::Deadline& deadline, std::string& redirect) {
    util::ConnectOptions options;
    options.sendTimeoutMs = kTransferTimeoutMs;
    options.receiveTimeoutMs = kTransferTimeoutMs;
    options.connectTimeoutMs = kConnectTimeoutMs;
    options.deadline = deadline;
    util::SocketHandle socket;
    if (util::connectTcp(to.host, to.port, options, socket) != util::ConnectStep::Done) return kBaseDataConnect;

    std::string request = "GET ";
    request += endpoints::kSysData;
    request += "&w=";
    request += encodeQueryValue(siteId);
    request += "&iver=2 HTTP/1.0\r\nAccept: */*\r\nHost: ";
    request += to.host;
    request += "\r\n\r\n";
    if (!util::sendAll(socket.fd(), request.data(), request.size(), deadline))
        return deadline.passed() ? kBaseDataTimedOut : kBaseDataAnswer;

    util::PlainSource source(socket.fd(), deadline);
    util::BufferedReader reader(source);
    auto failure = [&reader](int result) { return reader.deadlinePassed() ? kBaseDataTimedOut : result; };
    std::string header(kHeaderCapacity, '\0');
    util::HeaderBlock block;
    int status = 0;
    // Interim answers (every 1xx) come before the final one.
    for (int i = 0; i < kMaxInterimAnswers; ++i) {
        block = util::readHeaderBlock(reader, header.data(), header.size());
        if (block.end == util::HeaderEnd::Full || block.length == 0) break;
        status = statusOf(std::string_view(header.data(), block.length));
        if (status < 100 || status > 199) break;
    }
    if (block.end == util::HeaderEnd::Full || block.length == 0) return failure(kBaseDataAnswer);
    // Success and redirect statuses both carry the answer (a redirect text comes with 302).
    if (status < 200 || status > 399) return failure(kBaseDataAnswer);

    int first = reader.get();
    if (first < 0) return failure(kBaseDataAnswer);
    if (first == 'C') return storeBody(reader, cachePath);

    std::string text(1, static_cast<char>(first));
    for (int c; text.size() < kRedirectMaxBytes && (c = reader.get()) >= 0;) text.push_back(static_cast<char>(c));
    // A text the deadline cut short may still read as an address, a wrong one.
    if (reader.deadlinePassed()) return kBaseDataTimedOut;
    GatewayEndpoint target;
    if (!parseRedirect(text, target)) return failure(kBaseDataRedirect);
    redirect = std::move(text);
    return kRedirected;
}

}  // namespace

int downloadBaseData(GatewayConfig& gateway, std::string_view siteId, const std::string& cachePath) {
    const util::Deadline deadline = util::Deadline::after(gateway.deadlines().download);
    std::string redirect;
    int result = fetchOnce(gateway.endpoint(), siteId, cachePath, deadline, redirect);
    if (result != kRedirected) return result;
    gateway.applyRedirect(redirect);
    result = fetchOnce(gateway.endpoint(), siteId, cachePath, deadline, redirect);
    return result == kRedirected ? kBaseDataRedirect : result;
}

int downloadBaseDataCommand(GatewayConfig& gateway, std::string_view siteId, const std::string& home,
                            BaseDataStore& store, const KindDefinitionsHook& hook, platform::Prompter& prompter) {
    const std::string path = baseDataCachePath(home);
    const int result = downloadBaseData(gateway, siteId, path);
    store.reload(path, hook);
    if (result == kBaseDataDone) {
        prompter.info("系统基本数据更新完成。", "");
    } else {
        std::string text = "与服务器通讯失败。返回值：";
        util::appendInteger(text, result);
        prompter.warning(text, "");
    }
    return result;
}

}  // namespace orvane::server
