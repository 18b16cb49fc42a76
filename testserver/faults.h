#pragma once
// What tests can make the server do wrong on purpose, and the record of what clients sent.
// Set from the command line or through the loopback control endpoint; read by every request.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::testserver {

// How the next answers of the company endpoints go out on the wire.
enum class WireMode {
    Normal,
    Drop,          // status and headers with the full Content-Length, half the body, then closed
    Continue100,   // "100 Continue" and a blank line first, then the real answer
    NoLength,      // the answer without Content-Length, ended by closing the connection
    ErrorStatus,   // the whole answer, but under "500 Internal Server Error"
};

struct LoggedRequest {
    std::uint64_t seq = 0;
    std::string method;
    std::string target;  // path and query as received
    std::string body;    // exact bytes
};

class FaultState {
public:
    // "op=N&code=C" style settings, the form both the command line and the control endpoint
    // use. Keys: code.<op>=C or op=<op|all>&code=C (fixed return code), clear=1, delay=ms,
    // wire=normal|drop|continue|nolength|error, count=n (how many answers the wire mode applies to,
    // 0 = until changed), redirect=text (login and reference data answer with it; empty = off),
    // compress=0|1 (whether answers are gzip-compressed for clients that accept it; default 1),
    // answer.<op>=TEXT (the operation answers exactly TEXT, percent escapes decoded, so any
    // malformed answer can be produced; an empty TEXT turns it off), model.cut=NAME (the print
    // template NAME answers with its lengths but only half of its bytes; empty: all whole).
    // Returns false (and changes nothing) for an unknown key or a malformed value.
    bool apply(std::string_view form, std::string& error);
    void clear();

    std::optional<int> codeFor(int op) const;
    std::optional<std::string> answerFor(int op) const;
    std::string redirect() const;
    // Whether the print template `name` (GBK) answers cut short.
    bool modelCut(std::string_view name) const;
    int delayMs() const;
    bool compress() const;
    // The wire mode for the next answer (counts it down).
    WireMode takeWireMode();

    // Request log (bounded ring) and the reasons of refused statements.
    std::uint64_t logRequest(std::string_view method, std::string_view target, std::string_view body);
    std::vector<LoggedRequest> requestsSince(std::uint64_t seq) const;
    void noteRefusal(std::string text);
    std::vector<std::string> refusals() const;
    void clearLog();

    void setLogFile(std::string path);

private:
    mutable std::mutex mutex_;
    std::map<int, int> codes_;       // op -> return code
    std::map<int, std::string> answers_;  // op -> fixed answer body
    std::optional<int> codeAll_;
    std::string redirect_;
    std::vector<std::string> cutModels_;
    int delayMs_ = 0;
    WireMode wire_ = WireMode::Normal;
    int wireCount_ = 0;              // 0: until changed
    bool compress_ = true;
    std::deque<LoggedRequest> log_;
    std::uint64_t nextSeq_ = 1;
    std::deque<std::string> refusals_;
    std::string logFile_;
};

// Splits "a=1&b=2" into decoded pairs (percent escapes and '+' undone).
std::vector<std::pair<std::string, std::string>> parseForm(std::string_view form);
std::string percentDecode(std::string_view text, bool plusIsSpace);

}  // namespace orvane::testserver
