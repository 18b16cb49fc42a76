// The reference-data download against scripted servers: the request, the cache file, cut and
// failed downloads, redirects, and the menu command.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "base_data_fixture.h"
#include "login_test_support.h"
#include "platform/prompter.h"
#include "server/base_data_download.h"
#include "util/http_test_server.h"

namespace orvane::server {
namespace {

using namespace fixture;
using orvane::test::readFile;
using orvane::test::TempDir;
using orvane::test::writeFile;
using orvane::testing::answer;
using orvane::testing::ScriptedServer;

// Each test gets a fresh temporary home and a cache file that already holds the scrambled one-kind
// text `old`, so every failing download can be checked against that untouched file.
class BaseDataDownloadTest : public ::testing::Test {
protected:
    BaseDataDownloadTest() {
        // A download into a missing directory fails with kBaseDataFile (see
        // AFileThatCannotBeWrittenIsReported), so DATA_SYS is made before the cache path is
        // derived from home and written.
        std::filesystem::create_directory(home / "DATA_SYS");
        path = baseDataCachePath(home.path());
        // Versioned 'D' text with the two kinds EMS and DHL, every standard place and one
        // destination list; later checks expect 2 kinds and standardPlaces().size() destinations
        // from it.
        plain = plainText('D', {{"EMS", u"特快"}, {"DHL", u"敦豪"}}, standardPlaces(), true, {{"EMS", u"日本\t3"}});
        // Its single kind coded "OLD" is how the menu test tells a reloaded old cache from newly
        // downloaded data.
        old = plainText('T', {{"OLD", u"旧"}}, {}, false, {});
        // Written scrambled, the same form a successful download stores, so readFile can be
        // compared with scrambled(old) directly.
        writeFile(path, scrambled(old));
    }

    static std::string reply(std::string_view status, std::string_view body) {
        return testing::httpAnswer(status, body);
    }

    // A failed download must neither replace the cache nor leave its temporary ".tmp" file behind.
    void expectOldCacheKept() {
        EXPECT_EQ(readFile(path), scrambled(old));
        EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    }

    TempDir home;
    std::string path;
    std::string plain;  // ends with its 0x07
    std::string old;
};

// The answer body is a leading "C", then the data, then stray bytes; the stored file is
// scrambled(plain) alone, so both the "C" and everything after the 0x07 are dropped.
TEST_F(BaseDataDownloadTest, StoresTheScrambledDataUpToTheClosingByte) {
    // Bytes after the 0x07 are not part of the data.
    ScriptedServer server({answer(reply("200 OK", "C" + plain + "trailing"))});
    GatewayConfig gateway("127.0.0.1", server.port());
    EXPECT_EQ(downloadBaseData(gateway, "velmarin", path), kBaseDataDone);
    EXPECT_EQ(readFile(path), scrambled(plain));
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The whole request is an HTTP/1.0 GET naming the user as w= and iver=2, with only the Accept
    // and Host headers.
    EXPECT_EQ(requests[0],
              "GET /cgi-bin/VOroz.dll?ECGetSysData&w=velmarin&iver=2 HTTP/1.0\r\nAccept: */*\r\nHost: 127.0.0.1\r\n\r\n");

    // Loading the stored file back shows the scrambled bytes parse into both kinds and every
    // standard place.
    auto data = loadBaseDataFile(path, nullptr, {});
    EXPECT_EQ(data->kinds().size(), 2u);
    EXPECT_EQ(data->destinations().size(), standardPlaces().size());
}

TEST_F(BaseDataDownloadTest, FailedAndCutDownloadsKeepTheOldCache) {
    struct Case {
        const char* name;
        std::string bytes;
        int result;
    };
    // The result tells the failure apart: a bad status or empty answer gives kBaseDataAnswer, a
    // body without the leading "C" is tried as a redirect and gives kBaseDataRedirect, and a "C"
    // body without complete, well-formed sections gives kBaseDataCut.
    const Case cases[] = {
        {"cut before the closing byte", reply("200 OK", "C" + plain.substr(0, plain.size() / 2)), kBaseDataCut},
        {"only the leading C", reply("200 OK", "C"), kBaseDataCut},
        {"status 404", reply("404 Not Found", "C" + plain), kBaseDataAnswer},
        {"status 500", reply("500 Internal Server Error", "C" + plain), kBaseDataAnswer},
        {"no body", reply("200 OK", ""), kBaseDataAnswer},
        {"no answer at all", "", kBaseDataAnswer},
        {"not a redirect", reply("200 OK", "Server busy, try later"), kBaseDataRedirect},
        // A leading "C" and a closing 0x07 alone do not make reference data.
        {"an error page that starts with C and holds a 0x07",
         reply("200 OK", "Cannot open the database.\x07 Please try again later."), kBaseDataCut},
        {"sections without a single kind", reply("200 OK", "C" + plainText('D', {}, standardPlaces(), true, {})),
         kBaseDataCut},
        {"a kinds section that never ends", reply("200 OK", "CVD\nEMB\nEMS\t" + g(u"特快") + "\n\x07"), kBaseDataCut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scripted server per case serves exactly that one answer; the old cache must
        // survive each case in turn.
        ScriptedServer server({answer(c.bytes)});
        GatewayConfig gateway("127.0.0.1", server.port());
        EXPECT_EQ(downloadBaseData(gateway, "velmarin", path), c.result);
        expectOldCacheKept();
    }
    // Nothing accepts on this port, so the connection is refused; the ".invalid" host below cannot
    // resolve, and both give kBaseDataConnect.
    testing::RefusingPort refusing;
    GatewayConfig nowhere("127.0.0.1", refusing.port());
    EXPECT_EQ(downloadBaseData(nowhere, "velmarin", path), kBaseDataConnect);
    expectOldCacheKept();
    GatewayConfig unresolvable("no-such-host.invalid", 80);
    EXPECT_EQ(downloadBaseData(unresolvable, "velmarin", path), kBaseDataConnect);
}

TEST_F(BaseDataDownloadTest, TheDataMayTakeTheWorkBufferAndNoMore) {
    // Good data followed by filler up to its closing byte: at the work buffer's size it is
    // still taken, one byte more and it is not.
    const std::string head = plain.substr(0, plain.size() - 1);  // without its 0x07
    for (std::size_t size : {kBaseDataMaxBytes, kBaseDataMaxBytes + 1}) {
        SCOPED_TRACE(size);
        // Length is exactly `size`: head.size() + (size - head.size() - 1) filler bytes + 1
        // closing byte; the leading "C" is not counted. Needs head.size() + 1 <= size.
        const std::string data = head + std::string(size - head.size() - 1, 'x') + "\x07";
        ScriptedServer server({answer(reply("200 OK", "C" + data))});
        GatewayConfig gateway("127.0.0.1", server.port());
        if (size == kBaseDataMaxBytes) {
            EXPECT_EQ(downloadBaseData(gateway, "velmarin", path), kBaseDataDone);
            EXPECT_EQ(loadBaseDataFile(path, nullptr, {})->kinds().size(), 2u);
            // Restores the old cache so the over-long case that follows can check it was kept.
            writeFile(path, scrambled(old));
        } else {
            EXPECT_EQ(downloadBaseData(gateway, "velmarin", path), kBaseDataCut);
            expectOldCacheKept();
        }
    }
}

TEST_F(BaseDataDownloadTest, AnAnswerThatNeverEndsIsCutAtTheWorkBuffer) {
    // The server streams filler for ever (here: up to 64 MB) and never sends the 0x07.
    orvane::testing::Reply endless = answer(reply("200 OK", "C" + plain.substr(0, plain.size() - 1)));
    // The filler chunk is 64 KiB and is repeated after the header and data until endlessLimit, 64
    // MiB (64 << 20), is reached.
    endless.endless = std::string(65536, 'x');
    endless.endlessLimit = 64u << 20;
    ScriptedServer server({endless});
    GatewayConfig gateway("127.0.0.1", server.port());
    EXPECT_EQ(downloadBaseData(gateway, "velmarin", path), kBaseDataCut);
    expectOldCacheKept();
    // The client stopped reading at the cap; what else went out sat in the socket buffers.
    EXPECT_LT(server.bytesSent(), std::size_t(32) << 20);
}

TEST_F(BaseDataDownloadTest, DeadlineEndsADownloadThatDrips) {
    // One byte every 50 ms keeps each receive alive far inside its 300 s time-out.
    struct Case {
        const char* name;
        std::string header;  // sent at once ("" : the header drips too)
        std::string dripped;
    };
    const Case cases[] = {
        {"the status line drips", "", reply("200 OK", "C" + plain)},
        {"the data drips", "HTTP/1.0 200 OK\r\n\r\n", "C" + plain},
        {"a redirect text drips", "HTTP/1.0 200 OK\r\n\r\n", "127.0.0.1|8080\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each byte arrives 50 ms after the last, and `interim` is sent at once before the
        // dripping starts.
        orvane::testing::Reply slow = orvane::testing::drip(c.dripped, 50);
        slow.interim = c.header;
        ScriptedServer server({slow});
        GatewayConfig gateway("127.0.0.1", server.port());
        // The first two deadlines are two minutes, far beyond the test's run; only the 300 ms one
        // can end the exchange, so kBaseDataTimedOut has to come from it.
        gateway.setDeadlines(ExchangeDeadlines{std::chrono::minutes(2), std::chrono::minutes(2),
                                               std::chrono::milliseconds(300)});
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(downloadBaseData(gateway, "velmarin", path), kBaseDataTimedOut);
        // Dripping a whole answer of several hundred bytes at 50 ms each would take many seconds,
        // so finishing under 2.5 s shows the deadline stopped it.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
        expectOldCacheKept();
        // The redirect case must leave the gateway's port unchanged, since its host|port text
        // never finished arriving.
        EXPECT_EQ(gateway.port(), server.port()) << "a redirect the deadline cut is not taken";
    }
}

TEST_F(BaseDataDownloadTest, AFileThatCannotBeWrittenIsReported) {
    ScriptedServer server({answer(reply("200 OK", "C" + plain))});
    GatewayConfig gateway("127.0.0.1", server.port());
    // "no-such-dir" is never created, so the cache cannot be written and the result is
    // kBaseDataFile.
    EXPECT_EQ(downloadBaseData(gateway, "velmarin", home / "no-such-dir/0.dat"), kBaseDataFile);
}

TEST_F(BaseDataDownloadTest, Status302PassesAndByte0xFFCannotEndTheCache) {
    std::string odd = plain;
    // The odd byte lands inside the kinds section, just before its "\nEME\n" end marker.
    odd.insert(odd.find("\nEME\n"), "\xFF");  // not GBK; would scramble to a 0 byte
    ScriptedServer server({answer(reply("302 Found", "C" + odd))});
    GatewayConfig gateway("127.0.0.1", server.port());
    EXPECT_EQ(downloadBaseData(gateway, "velmarin", path), kBaseDataDone);
    std::string stored = readFile(path);
    // The stored cache must hold no 0 byte at all, so nothing reading it can stop early; the next
    // check shows the sections after the odd byte are still parsed.
    EXPECT_EQ(stored.find('\0'), std::string::npos);
    auto data = loadBaseDataFile(path, nullptr, {});
    EXPECT_EQ(data->destinations().size(), standardPlaces().size()) << "the sections after the odd byte are read";
}

TEST_F(BaseDataDownloadTest, RedirectIsStoredAndFollowedOnce) {
    ScriptedServer target({answer(reply("200 OK", "C" + plain))});
    // A body of the form "host|port\r\n" is a redirect to that address.
    ScriptedServer first({answer(reply("200 OK", "127.0.0.1|" + std::to_string(target.port()) + "\r\n"))});
    GatewayConfig gateway("127.0.0.1", first.port());
    EXPECT_EQ(downloadBaseData(gateway, "velmarin", path), kBaseDataDone);
    // The redirect is kept in the gateway itself: its port now names the target server, which
    // received exactly one request.
    EXPECT_EQ(gateway.port(), target.port());
    EXPECT_EQ(readFile(path), scrambled(plain));
    EXPECT_EQ(target.requests().size(), 1u);

    // A second redirect in a row is not followed.
    ScriptedServer again({answer(reply("200 OK", "127.0.0.1|81"))});
    ScriptedServer start({answer(reply("200 OK", "127.0.0.1|" + std::to_string(again.port())))});
    GatewayConfig loop("127.0.0.1", start.port());
    EXPECT_EQ(downloadBaseData(loop, "velmarin", path), kBaseDataRedirect);
    EXPECT_EQ(loop.port(), again.port());
}

TEST_F(BaseDataDownloadTest, MenuCommandReloadsAndReportsTheResult) {
    BaseDataStore store;
    // The store starts from the old one-kind cache, so a failed command can be seen to reload it.
    store.reload(path, {});
    ASSERT_EQ(store.current()->kinds().size(), 1u);
    platform::ScriptedPrompter prompter;

    ScriptedServer cut({answer(reply("200 OK", "C" + plain.substr(0, 40)))});
    GatewayConfig gateway("127.0.0.1", cut.port());
    // The command derives the cache from home.path(), reloads `store`, and reports through the
    // prompter; a cut download shows as a warning with -104.
    EXPECT_EQ(downloadBaseDataCommand(gateway, "velmarin", home.path(), store, {}, prompter), kBaseDataCut);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, "与服务器通讯失败。返回值：-104");
    EXPECT_EQ(prompter.messages[0].kind, platform::ScriptedPrompter::Kind::Warning);
    EXPECT_EQ(store.current()->kinds()[0].code, "OLD") << "the old cache is loaded again";

    // Garbage with a closing byte: reported, and the old cache is what is loaded.
    ScriptedServer garbage({answer(reply("200 OK", "C<html><body>Error\x07</body></html>"))});
    gateway.setPort(garbage.port());
    prompter.messages.clear();
    EXPECT_EQ(downloadBaseDataCommand(gateway, "velmarin", home.path(), store, {}, prompter), kBaseDataCut);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, "与服务器通讯失败。返回值：-104");
    EXPECT_EQ(prompter.messages[0].kind, platform::ScriptedPrompter::Kind::Warning);
    ASSERT_EQ(store.current()->kinds().size(), 1u);
    EXPECT_EQ(store.current()->kinds()[0].code, "OLD");

    ScriptedServer good({answer(reply("200 OK", "C" + plain))});
    gateway.setPort(good.port());
    prompter.messages.clear();
    int hookCalls = 0;
    // The hook receives the new BaseData and runs exactly once, only on the successful download.
    EXPECT_EQ(downloadBaseDataCommand(gateway, "velmarin", home.path(), store, [&](BaseData&) { ++hookCalls; },
                                      prompter),
              kBaseDataDone);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, "系统基本数据更新完成。");
    EXPECT_EQ(store.current()->kinds().size(), 2u);
    EXPECT_EQ(hookCalls, 1);
}

}  // namespace
}  // namespace orvane::server
