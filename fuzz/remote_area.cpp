// The remote-area service's answer page over any bytes (read alone, or through the lookup
// against a loopback server that sends it; the first byte chooses), and the host setting
// text. The count is the number of places kept, the places are in order, every cell keeps
// its bound, and the message is built from whatever was read.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "answer_server.h"
#include "fuzz_support.h"
#include "lookup/remote_area.h"
#include "util/http_shared.h"

using namespace orvane;

namespace {

void check(bool promise) {
    if (!promise) std::abort();
}

void checkResult(int found, const lookup::RemoteAreaResult& r) {
    check(found >= -1);
    if (found >= 0) check(static_cast<std::size_t>(found) == r.places.size());
    check(r.firstCell.size() <= lookup::kRemoteAreaCellMax && r.secondCell.size() <= lookup::kRemoteAreaCellMax &&
          r.thirdCell.size() <= lookup::kRemoteAreaCellMax);
    check(std::is_sorted(r.places.begin(), r.places.end()));
    (void)lookup::remoteAreaMessage(found, r);
}

util::SharedHttpRequest& sharedRequest() {
    static util::SharedHttpRequest* http = [] {
        auto* h = new util::SharedHttpRequest();  // the program keeps one for its whole run too
        if (!h->setup()) std::abort();
        return h;
    }();
    return *http;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view page = fuzz::asText(data + 1, size - 1);
    lookup::RemoteAreaResult result;
    switch (data[0] % 3) {
    case 0: checkResult(lookup::parseRemoteAreaAnswer(std::string(page), result), result); break;
    case 1: {
        auto& server = fuzz::AnswerServer::instance();
        server.setAnswer(fuzz::AnswerServer::okAnswer(page, "text/html; charset=utf-8"));
        const lookup::RemoteAreaService service{"127.0.0.1", server.port()};
        checkResult(lookup::remoteAreaLookup(sharedRequest(), service, "VN", "700000", "", result), result);
        break;
    }
    default: {
        lookup::RemoteAreaService service;
        if (lookup::parseRemoteAreaHost(page, service)) check(!service.host.empty() && service.port >= 1);
        break;
    }
    }
    return 0;
}
