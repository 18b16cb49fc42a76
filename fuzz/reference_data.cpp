// The reference data over any downloaded text (the first byte chooses): through the download
// itself against a loopback server, or as a cache file written scrambled the way the download
// stores it and read back through the loader the program uses, fresh or on top of an earlier
// snapshot. Every lookup works on what it built: the texts keep their widths, the views hold
// every destination once, the offered kinds name existing kinds.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "answer_server.h"
#include "fuzz_support.h"
#include "server/base_data_download.h"
#include "server/gateway.h"
#include "server/base_data.h"
#include "util/gbk_bytes.h"

using namespace orvane;

namespace {

void check(bool promise) {
    if (!promise) std::abort();
}

const std::shared_ptr<const server::BaseData>& earlierSnapshot() {
    static const auto snapshot = server::parseBaseData(
        "VD\nEMB\nEMS\tEMS\nDHL\tDHL\n\nEME\n\nGPB\nVERSION:2\n0,1\tBJ\tS04\t100000\t\xB1\xB1\xBE\xA9\tBeijing\tCN\tCHN\n"
        "2,7\tIN\tS07\t\t\xD3\xA1\xB6\xC8\tIndia\tIN\tIND\n\nGPE\n\nEPB\nEMS\n\xB1\xB1\xBE\xA9\t2\n\nEPE\n\a",
        nullptr, {});
    return snapshot;
}

void checkSnapshot(const server::BaseData& data, std::string_view probe) {
    for (const auto& kind : data.kinds()) check(kind.code.size() <= server::kKindTextMaxBytes &&
                                               kind.name.size() <= server::kKindTextMaxBytes);
    for (std::size_t index : data.offeredKinds()) check(index < data.kinds().size());
    const std::size_t count = data.destinations().size();
    for (auto view : {server::BaseData::View::Code, server::BaseData::View::Chinese, server::BaseData::View::English,
                      server::BaseData::View::Postcode}) {
        const auto& order = data.view(view);
        check(order.size() == count);
        std::vector<bool> seen(count, false);
        for (std::uint32_t i : order) {
            check(i < count && !seen[i]);
            seen[i] = true;
        }
    }
    for (const auto& d : data.destinations()) {
        check(d.chinese().size() < sizeof d.chineseName && d.english().size() < sizeof d.englishName);
        check(d.codeText().size() < sizeof d.code && d.postcodeText().size() < sizeof d.postcode);
        check(d.country().size() < sizeof d.countryCode && d.threeLetter().size() < sizeof d.threeLetterCode);
    }
    check(data.destinationSuggestions(probe).size() <= server::kMaxSuggestions);
    (void)data.destinationByName(probe);
    (void)data.destinationByCode(probe);
    (void)data.destinationByEnglishName(probe);
    (void)data.findDestination(probe);
    (void)data.findDestinationByAnyName(probe);
    (void)data.destinationByEnglishText(probe);
    const std::vector<std::string> provinces = {"\xC1\xC9\xC4\xFE", "\xB1\xB1\xBE\xA9"};
    // A few of each keep the run short on large inputs.
    const auto& kinds = data.kinds();
    const auto& places = data.destinations();
    for (std::size_t k = 0; k < kinds.size() && k < 4; ++k) {
        const auto& kind = kinds[k];
        for (std::size_t p = 0; p < places.size() && p < 32; ++p) {
            const auto& d = places[p];
            (void)server::kindServesDestination(kind, d.chinese());
            (void)server::kindZone(kind, d.chinese());
            (void)server::pickDestination(d, provinces);
        }
    }
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The download from the server: the body as the server sends it after its status line. A
// finished download leaves a cache that loads with an express kind; any other outcome leaves
// the earlier cache as it was and no temporary file behind.
void download(std::string_view body) {
    if (!body.empty() && body[0] != 'C') {
        // A redirect is followed: only to the loopback server, never out to the network.
        server::GatewayEndpoint to;
        if (server::parseRedirect(body.substr(0, 61), to) &&
            (to.host != "127.0.0.1" || to.port != fuzz::AnswerServer::instance().port()))
            return;
    }
    auto& answers = fuzz::AnswerServer::instance();
    answers.setAnswer("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + std::string(body));
    const std::string earlier = "earlier cache";
    const auto cache = fuzz::writeScratch("DATA_SYS/0.dat", reinterpret_cast<const std::uint8_t*>(earlier.data()),
                                          earlier.size());
    server::GatewayConfig gateway("127.0.0.1", answers.port());
    const int rc = server::downloadBaseData(gateway, "site", cache.string());
    check(!std::filesystem::exists(cache.string() + ".tmp"));
    if (rc == server::kBaseDataDone) check(!server::loadBaseDataFile(cache.string(), nullptr, {})->kinds().empty());
    else check(fileText(cache) == earlier);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    if (data[0] & 2) {
        download(fuzz::asText(data + 1, size - 1));
        return 0;
    }
    std::string file(fuzz::asText(data + 1, size - 1));
    server::scrambleBytes(file.data(), file.size());
    const auto path = fuzz::writeScratch("0.dat", reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    const auto previous = (data[0] & 1) ? earlierSnapshot() : nullptr;
    const auto loaded = server::loadBaseDataFile(path.string(), previous, {});
    check(loaded != nullptr);
    const std::string_view probe = fuzz::asText(data + 1, std::min<std::size_t>(size - 1, data[0] >> 3));
    checkSnapshot(*loaded, probe);
    return 0;
}
