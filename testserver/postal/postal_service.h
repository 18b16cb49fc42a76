#pragma once
// The postal e-packet service of the server double: "/cgi-bin/RodUzoz.dll?DoApi" on a listener of
// its own (the host and port the served emskind.txt names), and the return-address check
// "/cgi-bin/RodUzoz.dll?DoChk" that the company port answers through checkAnswer().
//
// Requests are JSON (UTF-8) signed with the lower-case MD5 of icID, TimeStamp and the site; a
// request with a wrong signature is refused with ReturnValue -3. Numbers are handed out per
// consignment number (cNum) and kept while the double runs: S10 numbers of the EUB series for
// service type 0, twelve digits with their check digit for type 2, and plain serial numbers
// for the others. Labels are one-page PDFs naming the number; a batch answers with a url on this
// listener, where the PDF of all its numbers waits.
//
// Faults for tests (POST /control/postal?fault=NAME on this listener, loopback only; each is
// used once): short-pdf (an EPostPdf answer of 100 bytes that starts like a PDF), json-error (a
// 150-byte JSON error instead of the PDF), bad-url (a batch url that is not http), short-download
// (a batch PDF download of under 1000 bytes), dash-number (the next number starts with "-").
#include <httplib.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "testserver/company_server.h"
#include "testserver/faults.h"

namespace orvane::testserver {

// A one-page (or one page per line) PDF showing `lines` (ASCII), or empty when cairo fails.
std::string postalLabelPdf(const std::vector<std::string>& lines);

class PostalService {
public:
    PostalService(CompanyServer& server, FaultState& faults);

    bool bind(const std::string& host, int port, int& boundPort);
    bool run();
    void stop();

    // The DoApi answer to one request body (what the listener sends).
    std::string apiAnswer(std::string_view body);
    // The DoChk answer: "BY3\tBY4" (UTF-8) for a well-signed ReturnAddr request, else a JSON error.
    std::string checkAnswer(std::string_view body);

    // The emskind.txt lines (UTF-8) that point workstations at this listener.
    std::string kindDefinitionsUtf8(const std::string& host) const;

private:
    void handle(const httplib::Request& req, httplib::Response& res);
    bool signatureOk(const std::string& icid, const std::string& stamp, const std::string& md5) const;
    std::string newNumber(int serviceType);
    bool takeFault(const std::string& name);

    CompanyServer& server_;
    FaultState& faults_;
    httplib::Server http_;
    int port_ = 0;
    std::mutex mutex_;
    std::map<std::string, std::string> numbers_;  // "icid|cnum|type" -> the number handed out
    std::map<std::string, std::string> batches_;  // batch id -> PDF
    std::map<std::string, int> pendingFaults_;
    std::uint64_t serial_ = 0;
    int batchCounter_ = 0;
};

}  // namespace orvane::testserver
