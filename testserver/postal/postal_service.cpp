/*
 * Simulates a postal label service over HTTP for tests. handle routes each request: a
 * loopback-only control endpoint queues named faults, a GET serves stored batch PDFs, and a signed
 * JSON API issues tracking numbers and labels. Numbers are remembered in numbers_ under icID,
 * inner number and service type, so a repeated upload gets the same number back. takeFault uses up
 * one queued fault per call, and each fault corrupts a single answer. mutex_ guards the shared
 * maps, counters and fault counts; bind must succeed before run, and kindDefinitionsUtf8 reports
 * the port bind chose.
 */
#include "testserver/postal/postal_service.h"

#include <ctime>

#include <nlohmann/json.hpp>

#include "testserver/http_front.h"
#include "testserver/sql_lexer.h"
#include "testserver/support.h"
#include "util/digest.h"

namespace orvane::testserver {

namespace {

using nlohmann::json;

constexpr char kJsonType[] = "text/plain; charset=utf-8";

// Every API and check failure uses this shape: a negative ReturnValue with a message in cMess.
std::string error(int value, const std::string& message) {
    return json{{"ReturnValue", value}, {"cMess", message}}.dump();
}

// A member as text: strings as they are, numbers as written.
std::string text(const json& j, const char* name) {
    // Null or absent gives an empty string. Non-strings are serialised, so a numeric TimeStamp 123
    // signs as the text 123.
    auto it = j.find(name);
    if (it == j.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

int integer(const json& j, const char* name, int fallback) {
    auto it = j.find(name);
    if (it == j.end() || !it->is_number_integer()) return fallback;
    return it->get<int>();
}

// Pads on the left to width digits, or keeps only the last width digits when the value is longer.
// For example, 123 at width 5 gives 00123, and 1234567 at width 4 gives 4567.
std::string zeroPadded(std::uint64_t value, std::size_t width) {
    std::string digits = std::to_string(value);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits.substr(digits.size() - width);
}

// The check digit of a twelve-digit number of service type 2 (digits 2 to 9 weighted).
char typeTwoCheck(std::string_view eight) {
    static constexpr int kWeights[8] = {15, 13, 11, 9, 7, 5, 3, 1};
    int sum = 0;
    for (int i = 0; i < 8; ++i) {
        // A two-digit product adds its digits. For example, digit 1 under weight 15 gives 15,
        // which adds 1+5=6 to the sum.
        const int p = (eight[static_cast<std::size_t>(i)] - '0') * kWeights[i];
        sum += p / 10 + p % 10;
    }
    // With sum 6 the check is (10-6)%10 = 4. With a sum that is a multiple of 10 it is 0, not 10.
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

}  // namespace

PostalService::PostalService(CompanyServer& server, FaultState& faults) : server_(server), faults_(faults) {
    // Serial numbers differ between runs of the double, so a kept database never sees one twice.
    serial_ = static_cast<std::uint64_t>(std::time(nullptr)) % 10000000u * 10u;
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    http_.Get(".*", handler);
    http_.Post(".*", handler);
    http_.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content("Error 500: internal error", "text/plain");
    });
}

// Port 0 asks the library for any free port. The chosen or given port is stored in port_ for the
// batch URLs and kind definitions.
bool PostalService::bind(const std::string& host, int port, int& boundPort) {
    if (port == 0) {
        boundPort = http_.bind_to_any_port(host);
        if (boundPort <= 0) return false;
    } else {
        if (!http_.bind_to_port(host, port)) return false;
        boundPort = port;
    }
    port_ = boundPort;
    return true;
}

// Blocks serving requests until stop is called.
bool PostalService::run() { return http_.listen_after_bind(); }

void PostalService::stop() { http_.stop(); }

std::string PostalService::kindDefinitionsUtf8(const std::string& host) const {
    return "EUB服务器=" + host + "\r\nEUB服务器端口=" + std::to_string(port_) +
           "\r\n<EUB快递类别列表开始>\r\n"
           "EUB=0\r\n"
           "CNPOST=2\r\n"
           "JPLINE=9\r\n"
           "<EUB快递类别列表结束>\r\n";
}

bool PostalService::takeFault(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = pendingFaults_.find(name);
    // A fault queued n times fires on the next n checks of that name and then stops.
    if (it == pendingFaults_.end() || it->second <= 0) return false;
    --it->second;
    return true;
}

bool PostalService::signatureOk(const std::string& icid, const std::string& stamp, const std::string& md5) const {
    if (icid.empty() || stamp.empty()) return false;
    return util::md5Hex(icid + stamp + "4p_Sig_" + server_.options().site + "_Kvq") == md5;
}

// Type 0 first tries to take a number from the server's series under 5*, outside mutex_. Otherwise
// the serial is incremented under the lock, and each type wraps its zero-padded digits in its own
// format.
std::string PostalService::newNumber(int serviceType) {
    std::string number;
    if (serviceType == 0 && server_.drawSeriesNumber("5*", number)) return number;
    std::lock_guard lock(mutex_);
    const std::uint64_t n = ++serial_;
    switch (serviceType) {
        case 0: {
            const std::string eight = zeroPadded(n, 8);
            return "LK" + eight + static_cast<char>('0' + s10CheckDigit(eight)) + "CN";
        }
        case 1:
            return "9" + zeroPadded(n, 15);
        case 2: {
            const std::string eight = zeroPadded(n, 8);
            return "9" + eight + typeTwoCheck(eight) + "00";
        }
        case 10:
            return zeroPadded(n, 10);
        case 12:
            return "UA" + zeroPadded(n, 9) + "CN";
        default:
            return "UV" + zeroPadded(n, 9) + "CN";
    }
}

std::string PostalService::apiAnswer(std::string_view body) {
    const json request = json::parse(body.begin(), body.end(), nullptr, false);
    if (request.is_discarded() || !request.is_object()) return error(-1, "请求格式错误");
    if (!signatureOk(text(request, "icID"), text(request, "TimeStamp"), text(request, "MD5")))
        return error(-3, "签名错误");
    const std::string name = text(request, "RequestName");
    const std::string icid = text(request, "icID");
    const int type = integer(request, "iSP_Type", 0);

    if (name == "EPostUpload" || name == "EPostQueryNo") {
        const std::string num = text(request, "cNum");
        if (num.empty()) return error(-2, "内单号不能为空");
        const std::string key = icid + "|" + num + "|" + std::to_string(type);
        std::string number;
        {
            std::lock_guard lock(mutex_);
            if (auto it = numbers_.find(key); it != numbers_.end()) number = it->second;
        }
        if (number.empty()) {
            // A query never creates a number; only an upload does.
            if (name == "EPostQueryNo") return error(-5, "没有找到该记录的转单号");
            number = newNumber(type);
            if (takeFault("dash-number")) number = "-" + number;
            std::lock_guard lock(mutex_);
            numbers_[key] = number;
        }
        json answer = {{"ReturnValue", 1}, {"cNo", number}, {"cReserve", ""}, {"cBy1", ""}, {"cBy2", ""},
                       {"cBy3", ""}, {"cBy4", ""}, {"cBy5", ""}, {"cMess", "OK"}};
        if (name == "EPostUpload") answer["cCNo"] = "";
        return answer.dump();
    }
    if (name == "EPostPdf") {
        const std::string no = text(request, "cqNo");
        bool known = false;
        {
            std::lock_guard lock(mutex_);
            // A number is known if any stored upload produced it, regardless of icID or type.
            for (const auto& [key, value] : numbers_) known = known || value == no;
        }
        if (!known) return error(-5, "没有这个转单号");
        // A PDF-like answer of 100 bytes: a 9-byte header, a percent sign and 90 filler bytes.
        if (takeFault("short-pdf")) return "%PDF-1.4\n%" + std::string(90, 'x');
        if (takeFault("json-error")) {
            std::string e = error(-7, "标签生成失败");
            // Padded with white space before its closing brace to 150 bytes: a JSON answer
            // longer than 100 bytes.
            e.insert(e.size() - 1, std::string(150 - e.size(), ' '));
            return e;
        }
        return postalLabelPdf({no});
    }
    if (name == "EPostPdfb") {
        auto it = request.find("aqNo");
        if (it == request.end() || !it->is_array() || it->empty()) return error(-2, "没有转单号");
        std::vector<std::string> numbers;
        for (const json& n : *it)
            if (n.is_string()) numbers.push_back(n.get<std::string>());
        std::string id;
        {
            std::lock_guard lock(mutex_);
            // Batch ids are consecutive decimal counters. The PDF is stored under the id so it can
            // be fetched later from the returned URL.
            id = std::to_string(++batchCounter_);
        }
        std::string pdf = postalLabelPdf(numbers);
        if (takeFault("short-download")) pdf = "%PDF-1.4\n%short\n";
        {
            std::lock_guard lock(mutex_);
            batches_[id] = pdf;
        }
        const std::string scheme = takeFault("bad-url") ? "ftp://" : "http://";
        return json{{"ReturnValue", 1},
                    {"url", scheme + "127.0.0.1:" + std::to_string(port_) + "/postal/batch/" + id + ".pdf"}}
            .dump();
    }
    return error(-4, "未知请求");
}

std::string PostalService::checkAnswer(std::string_view body) {
    const json request = json::parse(body.begin(), body.end(), nullptr, false);
    if (request.is_discarded() || !request.is_object()) return error(-1, "请求格式错误");
    if (text(request, "RequestName") != "ReturnAddr") return error(-4, "未知请求");
    if (!signatureOk(text(request, "icID"), text(request, "TimeStamp"), text(request, "MD5")))
        return error(-3, "签名错误");
    // A successful check answer is a tab-separated plain-text line, not JSON.
    return "浙江省杭州市邮政退件中心\t310012 浙江省杭州市西湖区文三路100号";
}

void PostalService::handle(const httplib::Request& req, httplib::Response& res) {
    const std::string path = asciiLower(req.path);
    // Fault requests are accepted only from loopback and are not logged. The fault name is read
    // from the form body, or from the query string when the body is empty.
    if (path == "/control/postal" && req.method == "POST") {
        if (!loopbackPeer(req.remote_addr)) {
            res.status = 403;
            res.set_content("Error 403\n", "text/plain");
            return;
        }
        std::string fault;
        // Without a question mark, find returns npos, and npos+1 wraps to 0, so the whole target
        // is parsed.
        for (const auto& [k, v] : parseForm(req.body.empty() ? req.target.substr(req.target.find('?') + 1) : req.body))
            if (k == "fault") fault = v;
        {
            std::lock_guard lock(mutex_);
            // The fault name none clears every queued fault. Any other name adds one more use.
            if (fault == "none") {
                pendingFaults_.clear();
            } else if (!fault.empty()) {
                ++pendingFaults_[fault];
            }
        }
        res.set_content("ok\n", "text/plain");
        return;
    }
    faults_.logRequest(req.method, req.target, req.body);
    if (path.rfind("/postal/batch/", 0) == 0 && req.method == "GET") {
        // Skips the 14 characters of /postal/batch/. The path is lowercased, so the id is matched
        // in lowercase.
        std::string id = path.substr(14);
        if (id.size() > 4 && id.substr(id.size() - 4) == ".pdf") id.resize(id.size() - 4);
        std::string pdf;
        {
            std::lock_guard lock(mutex_);
            if (auto it = batches_.find(id); it != batches_.end()) pdf = it->second;
        }
        // An unknown id returns 404. So does a stored batch whose PDF came back empty because
        // cairo failed.
        if (pdf.empty()) {
            res.status = 404;
            res.set_content("Error 404: no such batch", "text/plain");
            return;
        }
        res.set_content(pdf, "application/pdf");
        return;
    }
    // API calls must be POSTs whose query string starts with doapi, compared without regard to
    // case.
    if (path == "/cgi-bin/roduzoz.dll" && req.method == "POST" &&
        asciiLower(req.target.substr(req.target.find('?') + 1)).rfind("doapi", 0) == 0) {
        const std::string answer = apiAnswer(req.body);
        // The content type is chosen by the body's prefix, so the short-pdf fault is also sent as
        // a PDF.
        res.set_content(answer, answer.rfind("%PDF", 0) == 0 ? "application/pdf" : kJsonType);
        return;
    }
    res.status = 404;
    res.set_content("Error 404: not found", "text/plain");
}

}  // namespace orvane::testserver
