/*
 * Holds the fault settings and request record that the HTTP front reads for each request, all
 * guarded by one mutex. Settings arrive as form text, which parseForm and percentDecode split and
 * decode. apply stages every change on copies and commits them together only when the whole form
 * is valid. Readers such as codeFor, answerFor and delayMs take the lock for each call;
 * takeWireMode also counts down the wire mode. The request log and refusal list are bounded
 * deques, and clear leaves them alone while clearLog empties only them.
 */
#include "testserver/faults.h"

#include <charconv>
#include <fstream>

namespace orvane::testserver {
namespace {

// Caps on the kept request log and refusal list; past them the oldest entry is dropped. The delay
// cap is two minutes in milliseconds.
constexpr std::size_t kMaxLog = 2000;
constexpr std::size_t kMaxRefusals = 500;
constexpr int kMaxDelayMs = 120000;

// Accepts only text that is wholly a base-10 integer within int's range: "12" passes, while "12x",
// " 12", "" and an overflowing value fail. On failure value may already be overwritten, so callers
// must not use it.
bool toInt(std::string_view text, int& value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Value of one hex digit of either case, or -1 so the caller keeps the '%' as ordinary text.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

// Decodes escapes byte by byte, e.g. "a%41b" becomes "aAb"; a '%' not followed by two hex digits
// is copied as is, as in "50%zz". With plusIsSpace a literal '+' becomes a space, but "%2B" stays
// '+' because decoded bytes are never rescanned.
std::string percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            const int hi = hexDigit(text[i + 1]);
            const int lo = hexDigit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += (c == '+' && plusIsSpace) ? ' ' : c;
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> parseForm(std::string_view form) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    // Runs one step past the last '&' so the final item is read. Empty items, as in "a=1&&b=2" or
    // a trailing '&', are skipped, and an empty form yields no pairs.
    while (start <= form.size()) {
        std::size_t amp = form.find('&', start);
        if (amp == std::string_view::npos) amp = form.size();
        std::string_view part = form.substr(start, amp - start);
        if (!part.empty()) {
            const std::size_t eq = part.find('=');
            // A key without '=' gets an empty value, so "clear" reads like "clear="; only the
            // first '=' splits, and later ones stay in the value.
            if (eq == std::string_view::npos) {
                pairs.emplace_back(percentDecode(part, true), std::string());
            } else {
                pairs.emplace_back(percentDecode(part.substr(0, eq), true), percentDecode(part.substr(eq + 1), true));
            }
        }
        start = amp + 1;
    }
    return pairs;
}

// Keys are handled in form order and later ones win. "clear" wipes only what came before it:
// "delay=5&clear=1" leaves 0, "clear=1&delay=5" leaves 5. The op/code pair is resolved after the
// loop, wherever it stands, and overrides a code.<op> for the same operation.
bool FaultState::apply(std::string_view form, std::string& error) {
    const auto pairs = parseForm(form);
    std::lock_guard lock(mutex_);
    // Work on copies so that a malformed request changes nothing.
    auto codes = codes_;
    auto answers = answers_;
    auto codeAll = codeAll_;
    auto redirect = redirect_;
    auto cutModels = cutModels_;
    int delay = delayMs_;
    WireMode wire = wire_;
    int wireCount = wireCount_;
    bool compress = compress_;
    std::string op;
    std::string code;
    for (const auto& [key, value] : pairs) {
        if (key == "op") {
            op = value;
        } else if (key == "code") {
            code = value;
        } else if (key.rfind("code.", 0) == 0) {
            int o = 0;
            int c = 0;
            // code.all sets the fallback for every operation, code.<n> one operation. Each error
            // return stores the message through the comma operator and returns false, so the
            // staged copies are discarded.
            if (key.substr(5) == "all") {
                if (!toInt(value, c)) return error = "bad code", false;
                codeAll = c;
            } else {
                if (!toInt(key.substr(5), o) || !toInt(value, c)) return error = "bad " + key, false;
                codes[o] = c;
            }
        } else if (key.rfind("answer.", 0) == 0) {
            int o = 0;
            if (!toInt(key.substr(7), o)) return error = "bad " + key, false;
            // An empty value removes the operation's fixed answer instead of storing an empty one.
            if (value.empty()) answers.erase(o);
            else answers[o] = value;
        } else if (key == "model.cut") {
            // model.cut may repeat to cut several templates; an empty value drops every name given
            // so far, including earlier ones in this form.
            if (value.empty()) cutModels.clear();
            else cutModels.push_back(value);
        } else if (key == "clear") {
            cutModels.clear();
            codes.clear();
            answers.clear();
            codeAll.reset();
            redirect.clear();
            delay = 0;
            wire = WireMode::Normal;
            wireCount = 0;
            compress = true;
        } else if (key == "delay") {
            // Range 0 to kMaxDelayMs; whatever toInt wrote before failing stays in the staged copy
            // and never reaches delayMs_.
            if (!toInt(value, delay) || delay < 0 || delay > kMaxDelayMs) return error = "bad delay", false;
        } else if (key == "wire") {
            if (value == "normal") {
                wire = WireMode::Normal;
            } else if (value == "drop") {
                wire = WireMode::Drop;
            } else if (value == "continue") {
                wire = WireMode::Continue100;
            } else if (value == "nolength") {
                wire = WireMode::NoLength;
            } else if (value == "error") {
                wire = WireMode::ErrorStatus;
            } else {
                return error = "bad wire mode", false;
            }
        } else if (key == "count") {
            // count belongs to the wire mode as a whole, so giving it alone restarts the countdown
            // of the current mode; 0 means until changed.
            if (!toInt(value, wireCount) || wireCount < 0) return error = "bad count", false;
        } else if (key == "redirect") {
            redirect = value;
        } else if (key == "compress") {
            if (value != "0" && value != "1") return error = "bad compress", false;
            compress = value == "1";
        } else {
            return error = "unknown key " + key, false;
        }
    }
    // Either half alone enters here, so an op without a valid numeric code fails as "bad code",
    // even op=none, which ignores the code's value.
    if (!code.empty() || !op.empty()) {
        int c = 0;
        if (!toInt(code, c)) return error = "bad code", false;
        if (op == "all") {
            codeAll = c;
        } else if (op == "none") {
            codes.clear();
            codeAll.reset();
        } else {
            int o = 0;
            if (!toInt(op, o)) return error = "bad op", false;
            codes[o] = c;
        }
    }
    // Every check passed: all staged values are committed under the same lock, so readers see the
    // whole old or the whole new setting.
    codes_ = std::move(codes);
    answers_ = std::move(answers);
    codeAll_ = codeAll;
    redirect_ = std::move(redirect);
    cutModels_ = std::move(cutModels);
    delayMs_ = delay;
    wire_ = wire;
    wireCount_ = wireCount;
    compress_ = compress;
    return true;
}

// Resets each setting to the defaults that the "clear" key stages. Keeps the request log,
// refusals, sequence counter and log file path.
void FaultState::clear() {
    std::lock_guard lock(mutex_);
    codes_.clear();
    answers_.clear();
    codeAll_.reset();
    redirect_.clear();
    cutModels_.clear();
    delayMs_ = 0;
    wire_ = WireMode::Normal;
    wireCount_ = 0;
    compress_ = true;
}

// A per-operation code takes precedence over the code.all fallback; nullopt means no code is
// forced.
std::optional<int> FaultState::codeFor(int op) const {
    std::lock_guard lock(mutex_);
    if (auto it = codes_.find(op); it != codes_.end()) return it->second;
    return codeAll_;
}

std::optional<std::string> FaultState::answerFor(int op) const {
    std::lock_guard lock(mutex_);
    if (auto it = answers_.find(op); it != answers_.end()) return it->second;
    return std::nullopt;
}

std::string FaultState::redirect() const {
    std::lock_guard lock(mutex_);
    return redirect_;
}

bool FaultState::modelCut(std::string_view name) const {
    std::lock_guard lock(mutex_);
    for (const std::string& n : cutModels_)
        if (n == name) return true;
    return false;
}

int FaultState::delayMs() const {
    std::lock_guard lock(mutex_);
    return delayMs_;
}

bool FaultState::compress() const {
    std::lock_guard lock(mutex_);
    return compress_;
}

// Returns the current mode and counts one use of it. With wire=drop&count=2 the calls give Drop,
// Drop, then Normal, with the count left at 0. With count 0 the mode never reverts by itself.
WireMode FaultState::takeWireMode() {
    std::lock_guard lock(mutex_);
    const WireMode mode = wire_;
    if (mode != WireMode::Normal && wireCount_ > 0 && --wireCount_ == 0) wire_ = WireMode::Normal;
    return mode;
}

// Numbers entries from 1 upward under the lock, so numbers are unique and follow call order. With
// a log file set, each entry is appended to it in the "#seq method target length" plus body layout
// that /control/log uses, opening the file anew each time.
std::uint64_t FaultState::logRequest(std::string_view method, std::string_view target, std::string_view body) {
    std::lock_guard lock(mutex_);
    LoggedRequest entry{nextSeq_++, std::string(method), std::string(target), std::string(body)};
    if (!logFile_.empty()) {
        std::ofstream out(logFile_, std::ios::binary | std::ios::app);
        out << "#" << entry.seq << ' ' << entry.method << ' ' << entry.target << ' ' << entry.body.size() << '\n'
            << entry.body << '\n';
    }
    log_.push_back(std::move(entry));
    // At most kMaxLog entries are kept, so an early sequence number may no longer be retrievable.
    if (log_.size() > kMaxLog) log_.pop_front();
    return nextSeq_ - 1;
}

// Copies every held entry numbered above seq, oldest first; seq 0 returns the whole retained log.
std::vector<LoggedRequest> FaultState::requestsSince(std::uint64_t seq) const {
    std::lock_guard lock(mutex_);
    std::vector<LoggedRequest> out;
    for (const auto& entry : log_)
        if (entry.seq > seq) out.push_back(entry);
    return out;
}

void FaultState::noteRefusal(std::string text) {
    std::lock_guard lock(mutex_);
    refusals_.push_back(std::move(text));
    if (refusals_.size() > kMaxRefusals) refusals_.pop_front();
}

std::vector<std::string> FaultState::refusals() const {
    std::lock_guard lock(mutex_);
    return {refusals_.begin(), refusals_.end()};
}

// nextSeq_ keeps running, so numbers given after a clear never repeat earlier ones.
void FaultState::clearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
    refusals_.clear();
}

void FaultState::setLogFile(std::string path) {
    std::lock_guard lock(mutex_);
    logFile_ = std::move(path);
}

}  // namespace orvane::testserver
