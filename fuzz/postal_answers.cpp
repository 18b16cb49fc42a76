// The postal gateway's answers over any text (the first byte chooses): tracking-number answers
// (read alone, and through the upload and query calls), the label answer (a PDF or a JSON
// refusal), the return-address answer, and the link parameter of a PDF link. The calls run
// against a loopback server that sends the input as the answer. Fields of the record stay
// terminated within their widths, a refused label writes no file, and a decoded link
// parameter encodes back to the text it came from.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "answer_server.h"
#include "fuzz_support.h"
#include "market/postal.h"
#include "store/records.h"

using namespace orvane;

namespace {

void check(bool promise) {
    if (!promise) std::abort();
}

template <std::size_t N>
bool terminated(const char (&field)[N]) {
    return std::memchr(field, '\0', N) != nullptr;
}

void checkRecord(const store::ShipmentRecord& r) {
    check(terminated(r.NO) && terminated(r.CNO) && terminated(r.CRESERVE) && terminated(r.POSTMSG));
    check(terminated(r.BY1) && terminated(r.BY2) && terminated(r.BY3) && terminated(r.BY4) && terminated(r.BY5));
}

market::PostalLink loopbackLink(std::uint16_t port) {
    market::PostalLink link;
    link.kinds.push_back(market::PostalKind{1, port, "127.0.0.1", "EUB"});
    link.customerId = 5;
    link.siteId = "site";
    link.companyHost = "127.0.0.1";
    link.companyPort = port;
    link.tempFolder = fuzz::scratchDir().string() + "/";
    link.timeStamp = [] { return std::uint64_t{1765600000000}; };
    link.beep = [](int, int) {};
    link.retryPauseMs = 0;
    return link;
}

store::ShipmentRecord postalRecord(std::string_view kind) {
    store::ShipmentRecord r{};
    store::setText(r.EMSKIND, kind);
    store::setText(r.NO, std::string_view("1234567890"));
    return r;
}

void label(const market::PostalLink& link) {
    const store::ShipmentRecord r = postalRecord("EUB");
    const std::string folder = fuzz::scratchDir().string() + "/labels";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/1234567890.pdf";
    std::filesystem::remove(path);
    std::string message;
    std::string saved;
    const int rc = market::postalPdf(link, r, folder, message, &saved);
    // A short answer's own ReturnValue comes back as it is (even above 0); only a saved label
    // names its file, and then the result is the label's size.
    if (!saved.empty())
        check(saved == path && rc > 100 && std::filesystem::file_size(path) == static_cast<std::uintmax_t>(rc));
    else check(!std::filesystem::exists(path) && rc <= 100);
}

void linkParameter(std::string_view hex) {
    int result = 0;
    const std::string plain = market::decodeLinkParameter(hex, result);
    if (result != 1) {
        check(plain.empty());
        return;
    }
    check(plain.size() * 2 == hex.size());
    std::string upper(hex);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    check(market::encodeLinkParameter(plain) == upper);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view body = fuzz::asText(data + 1, size - 1);
    auto& server = fuzz::AnswerServer::instance();
    const market::PostalLink link = loopbackLink(server.port());
    std::string message;
    switch (data[0] % 6) {
    case 0: {
        store::ShipmentRecord r = postalRecord("EUB");
        (void)market::applyNumberAnswer(body, data[0] & 0x80, r, message);
        checkRecord(r);
        break;
    }
    case 1:
    case 2: {
        server.setAnswer(fuzz::AnswerServer::okAnswer(body, "application/json"));
        store::ShipmentRecord r = postalRecord("EUB");
        if (data[0] % 6 == 1) (void)market::postalUpload(link, r, {}, message);
        else (void)market::postalQueryNumber(link, r, message);
        checkRecord(r);
        break;
    }
    case 3:
        server.setAnswer(fuzz::AnswerServer::okAnswer(body, (data[0] & 0x80) ? "application/pdf" : "text/plain"));
        label(link);
        break;
    case 4: {
        server.setAnswer(fuzz::AnswerServer::okAnswer(body));
        store::ShipmentRecord r = postalRecord(market::kChinaPostKind);
        (void)market::returnAddressCheck(link, r, message);
        checkRecord(r);
        break;
    }
    default: linkParameter(body); break;
    }
    return 0;
}
