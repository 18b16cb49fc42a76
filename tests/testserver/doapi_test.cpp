// The JSON gateway of the double, spoken to with hand-built requests: it must refuse what a
// careless client might send and answer compact JSON in a fixed member order.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "testserver/json_gateway/doapi.h"
#include "testserver/server_process.h"
#include "util/scramble.h"

namespace orvane::test {
namespace {

using Json = nlohmann::ordered_json;

const std::string kPath = "/cgi-bin/voroz.dll?DoApi";
// Eight newline-terminated lines, some of them empty; a body with seven lines is refused below,
// and the list answer must return exactly these bytes after unscrambling.
const std::string kLines = "seller\n\naliexpress\n\nK1\nS1\nApp\n\n";

// The head as the client writes it, for customer 1001 at now + offset seconds.
Json head(const std::string& request, std::int64_t offsetSeconds = 0, std::uint32_t icID = 1001) {
    // TimeStamp is in milliseconds: the seconds are cast to 64 bits before being multiplied by
    // 1000, so the product is computed in 64-bit arithmetic.
    const auto ts = static_cast<std::uint64_t>(loginTime(offsetSeconds)) * 1000u;
    // ordered_json keeps members in insertion order, so the dumped head has the order set here,
    // which the out-of-order case depends on.
    Json j;
    j["RequestName"] = request;
    j["w"] = "velmarin";
    j["icID"] = icID;
    j["TimeStamp"] = ts;
    // The digest covers icID, the same millisecond timestamp and the site, so any change to one of
    // them without recomputing MD5 breaks the signature.
    j["MD5"] = util::md5Hex(testserver::doapi::signatureText(icID, ts, "velmarin"));
    return j;
}

Json setRequest(const std::string& name, const std::string& lines = kLines) {
    Json j = head("zDoApiXOOSet");
    // The numeric fields are added before the names so that, with ordered_json, the body has a
    // fixed member order.
    for (const char* n : {"iID", "nVer", "nEx1", "nEx2", "nEx3", "iEx1", "iEx2", "iEx3"}) j[n] = 0;
    j["cName"] = name;
    j["cKind"] = "shop";
    j["cData"] = util::scrambleText(lines, 100);
    return j;
}

class DoApiDouble : public ::testing::Test {
protected:
    // One server process serves the whole suite, and TearDown resets it after each test, so a name
    // created in one test does not stay taken in the next.
    static void SetUpTestSuite() {
        server_ = new ServerProcess;
        ASSERT_TRUE(server_->start({"--seed", "base"}));
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void TearDown() override { server_->reset(); }

    static std::string send(const Json& request) { return server_->post(kPath, request.dump()); }
    // Parsing without exceptions yields a discarded value on bad text; any answer that is not an
    // object with ReturnValue maps to 99999, which no case expects.
    static int code(const Json& request) {
        const Json answer = Json::parse(send(request), nullptr, false);
        return answer.is_object() && answer.contains("ReturnValue") ? answer["ReturnValue"].get<int>() : 99999;
    }
    static ServerProcess* server_;
};
ServerProcess* DoApiDouble::server_ = nullptr;

TEST_F(DoApiDouble, RefusesMalformedRequests) {
    // The same members as a list head, but with "w" moved to the front; only the order differs,
    // yet the request is refused.
    Json reordered;
    reordered["w"] = "velmarin";
    const Json listHead = head("zDoApiXOOList");
    for (auto it = listHead.begin(); it != listHead.end(); ++it)
        if (it.key() != "w") reordered[it.key()] = it.value();
    Json stringId = head("zDoApiXOOList");
    stringId["icID"] = "1001";
    Json badLines = setRequest("seven", "1\n2\n3\n4\n5\n6\n7\n");
    Json decimalId = setRequest("dec");
    decimalId["iID"] = 1.5;
    Json longName = setRequest(std::string(32, 'n'));
    Json notHex = setRequest("nothex");
    notHex["cData"] = "GG00";
    Json badDigest = head("zDoApiXOOList");
    badDigest["MD5"] = std::string(32, '0');
    struct Case {
        std::string what;
        std::string body;
        int expected;
    };
    const Case cases[] = {
        {"not JSON", "{\"RequestName\":", -100},
        {"head out of order", reordered.dump(), -100},
        {"icID as text", stringId.dump(), -100},
        {"seven data lines", badLines.dump(), -100},
        {"decimal iID", decimalId.dump(), -100},
        {"name beyond its field", longName.dump(), -100},
        {"cData not hexadecimal", notHex.dump(), -100},
        {"unknown request", head("zDoApiNope").dump(), -103},
        {"wrong digest", badDigest.dump(), -4},
        {"time too early", head("zDoApiXOOList", -1000).dump(), -6},
        {"unknown customer", head("zDoApiXOOList", 0, 77).dump(), -102},
    };
    // ASSERT stops the test at the first answer that is not a JSON object, since reading
    // ReturnValue from it would be meaningless.
    for (const auto& c : cases) {
        const Json answer = Json::parse(server_->post(kPath, c.body), nullptr, false);
        ASSERT_TRUE(answer.is_object()) << c.what;
        EXPECT_EQ(answer["ReturnValue"], c.expected) << c.what;
    }
}

TEST_F(DoApiDouble, AnswersCompactlyInMemberOrder) {
    // The first set returns a positive record id, and a second set with the same name answers -1.
    const int id = code(setRequest("one"));
    ASSERT_GT(id, 0);
    EXPECT_EQ(code(setRequest("one")), -1) << "the name is taken";

    const Json listRequest = head("zDoApiXOOList");
    const std::string text = send(listRequest);
    // The request log must hold the body byte for byte as it was dumped.
    EXPECT_EQ(server_->lastBody("DoApi"), listRequest.dump()) << "the request log keeps the exact body";
    // A single space anywhere means the answer was not written compactly.
    EXPECT_EQ(text.find(' '), std::string::npos) << text;
    const Json answer = Json::parse(text);
    std::vector<std::string> keys;
    for (auto it = answer.begin(); it != answer.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"ReturnValue", "RecList"}));
    ASSERT_EQ(answer["ReturnValue"], 1);
    // The record made above comes first in RecList, as the iID check confirms.
    const Json& element = answer["RecList"][0];
    keys.clear();
    for (auto it = element.begin(); it != element.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"iID", "nVer", "nEx1", "nEx2", "nEx3", "iEx1", "iEx2", "iEx3", "cName",
                                              "cKind", "cRToken", "dvDate", "cData"}));
    EXPECT_EQ(element["iID"], id);
    EXPECT_EQ(util::unscrambleText(element["cData"].get<std::string>()), kLines);

    // fault takes the same key=value text as the control fault request; once it is set, the list
    // request answers the injected -9.
    ASSERT_TRUE(server_->fault("code.200=-9"));
    EXPECT_EQ(code(head("zDoApiXOOList")), -9);
}

}  // namespace
}  // namespace orvane::test
