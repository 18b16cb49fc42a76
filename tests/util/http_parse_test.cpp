// The pure parts of the HTTP client: URLs, chunk sizes, inflation and the cookie text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

#include "util/http.h"
#include "util/http_cookies.h"

namespace orvane::util {
namespace {

TEST(ParseUrl, Table) {
    struct Case {
        const char* text;
        int result;
        bool tls;
        int port;
        const char* host;
        const char* path;
    };
    const Case cases[] = {
        {"https://api.example.com:8443", 2, true, 8443, "api.example.com", "/"},
        {"https://api.example.com/openapi/x?a=1", 2, true, 443, "api.example.com", "/openapi/x?a=1"},
        {"http://10.0.0.5/cgi-bin/VOroz.dll?ECTrans", 2, false, 80, "10.0.0.5", "/cgi-bin/VOroz.dll?ECTrans"},
        {"HTTP://Host:8080/p", 2, false, 8080, "Host", "/p"},
        {"http://host?q=1", 2, false, 80, "host", "/?q=1"},
        {"http://host:/p", 2, false, 80, "host", "/p"},
        {"/cgi-bin/voroz.dll?DoApi", 1, false, 80, "", "/cgi-bin/voroz.dll?DoApi"},
        {"", -1, false, 80, "", ""},
        {"http://host:0/p", -1, false, 80, "", ""},
        {"http://host:70000/p", -1, false, 80, "", ""},
        {"http://host:80x/p", -1, false, 80, "", ""},
        {"http:///p", -1, false, 80, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ParsedUrl u;
        EXPECT_EQ(parseUrl(c.text, u), c.result);
        // On failure the output fields are not checked, so these cases leave open what parseUrl
        // writes into `u`.
        if (c.result < 0) continue;
        EXPECT_EQ(u.useTls, c.tls);
        EXPECT_EQ(u.port, c.port);
        EXPECT_EQ(u.host, c.host);
        EXPECT_EQ(u.path, c.path);
    }
}

// Hex is read in either case, and surrounding spaces and a CR are ignored. "zz" and "" give 0. In
// "x 12" the leading "x " is skipped, giving 0x12. The limit is on the value, not on the digit
// count: "0001000" has seven digits and gives 0x1000, while "1000000" (0x1000000) returns -1 and
// "ffffff" is the largest size accepted here.
TEST(ParseChunkSize, Table) {
    struct Case {
        const char* line;
        long size;
    };
    const Case cases[] = {
        {"1a\r\n", 26}, {"1A", 26},      {"0\r\n", 0},         {"ffffff\r", 0xffffff},
        {"  10 \r", 16}, {"", 0},         {"zz\r\n", 0},        {"0001000\r\n", 0x1000},
        {"1000000\r\n", -1},              {"x 12", 0x12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parseChunkSize(c.line), c.size);
    }
}

// Compresses `data` with zlib: windowBits 31 gzip (with optional FNAME/FEXTRA), 15 zlib, -15 raw.
std::string compress(const std::string& data, int windowBits, bool headerFields = false) {
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    gz_header header{};
    // With headerFields, these become the gzip FNAME and FEXTRA fields. The extra block is
    // subfield id "AB", a two-byte little-endian length of 2, and then two data bytes.
    char name[] = "answer.txt";
    unsigned char extra[] = {'A', 'B', 2, 0, 'x', 'y'};
    if (headerFields) {
        header.name = reinterpret_cast<Bytef*>(name);
        header.extra = extra;
        header.extra_len = sizeof extra;
        EXPECT_EQ(deflateSetHeader(&zs, &header), Z_OK);
    }
    // The margin of 256 bytes lets a single Z_FINISH call finish the stream for the sample text.
    // The Z_STREAM_END check below fails the test if it does not.
    std::string out(data.size() + 256, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::string sampleText() {
    std::string s;
    // Each record is 22 bytes ("<NUM>EA", six digits, "CN</NUM>", BEL), so the text is 4400 bytes
    // and highly repetitive.
    for (int i = 0; i < 200; ++i) s += "<NUM>EA" + std::to_string(100000 + i) + "CN</NUM>\a";
    return s;
}

TEST(InflateBody, EveryWrappingInflates) {
    const std::string text = sampleText();
    struct Case {
        const char* name;
        std::string data;
        bool isGzip;
    };
    const Case cases[] = {
        {"gzip", compress(text, 31), true},
        {"gzip with FNAME and FEXTRA", compress(text, 31, true), true},
        {"zlib-wrapped deflate", compress(text, 15), false},
        {"raw deflate", compress(text, -15), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> out(text.size() + 100);
        // The preset value shows that inflateBody overwrites `length` rather than adding to it.
        std::size_t length = 12345;
        // The zlib-wrapped and raw cases both pass isGzip false, so inflateBody has to tell those
        // two apart by itself.
        EXPECT_EQ(inflateBody(c.data.data(), c.data.size(), out.data(), out.size(), c.isGzip, length), Z_OK);
        ASSERT_EQ(length, text.size());
        EXPECT_EQ(std::string(out.data(), length), text);
    }
}

TEST(InflateBody, FailuresAreZlibCodes) {
    const std::string text = sampleText();
    const std::string gz = compress(text, 31);
    std::vector<char> out(text.size() + 100);
    std::size_t length = 0;
    // Output too small: the stream cannot end.
    EXPECT_EQ(inflateBody(gz.data(), gz.size(), out.data(), text.size() - 1, true, length), Z_BUF_ERROR);
    // Even on failure, the reported length never exceeds the capacity it was given.
    EXPECT_LE(length, text.size() - 1);
    // Input cut short.
    EXPECT_EQ(inflateBody(gz.data(), gz.size() / 2, out.data(), out.size(), true, length), Z_BUF_ERROR);
    // Not compressed at all.
    const std::string junk = "this is plain text, not a deflate stream at all";
    // Only a non-Z_OK result is required here; the exact code is not fixed by this test.
    EXPECT_NE(inflateBody(junk.data(), junk.size(), out.data(), out.size(), false, length), Z_OK);
}

// cutSetCookie keeps only the name=value pair and appends ";". It strips leading blanks, a leading
// '=' and a trailing CR. It stops at ';' or at a space before an attribute, turns control bytes
// into '_' and tabs into spaces, and collapses runs of spaces. A blank value gives "".
TEST(Cookies, CutSetCookieValue) {
    struct Case {
        const char* value;
        const char* pair;
    };
    const Case cases[] = {
        {" a=1; Path=/", "a=1;"},
        {" b=2", "b=2;"},
        {" b=2\r", "b=2;"},
        {"=sid=xyz; path=/; HttpOnly", "sid=xyz;"},
        {" s=1 Domain=.example.com", "s=1;"},
        {" e=5 Expires=Wed, 21 Oct 2015 07:28:00 GMT", "e=5;"},
        {" c=a\x01" "b\tc  d", "c=a_b c d;"},
        {" ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(cutSetCookie(c.value), c.pair);
    }
}

TEST(Cookies, ApplySetCookies) {
    struct Case {
        const char* name;
        std::string before;
        std::vector<std::string_view> values;
        std::size_t capacity;
        std::string after;
    };
    const std::string longValue(200, 'v');
    const std::string longCookie = " big=" + longValue;
    // Capacity case, traced: "n=1;" takes 4 bytes. With capacity 68 that leaves 64, which is not
    // more than 64, so "old=1" is dropped. With 80, 76 remain and it is kept. New pairs longer
    // than the capacity leave the old text untouched. Only an exact Max-Age=0 deletes a pair.
    const Case cases[] = {
        {"new pairs first, replaced old pairs dropped, others kept", "a=0;c=3", {" a=1; Path=/", " b=2"}, 1024,
         "a=1;b=2;c=3"},
        {"Max-Age=0 removes the pair", "a=1;c=3;d=4", {" c=deleted; Max-Age=0"}, 1024, "a=1;d=4"},
        {"removal matches whole names only", "sid=7;id=1", {" id=; Max-Age=0"}, 1024, "sid=7"},
        {"a name inside another is no match", "sid=7;x=1", {" id=2"}, 1024, "id=2;sid=7;x=1"},
        {"Max-Age=01 is not a deletion", "a=1", {" c=1; Max-Age=01"}, 1024, "c=1;a=1"},
        {"no Set-Cookie lines change nothing", "a=1;b=2", {}, 16, "a=1;b=2"},
        {"new pairs too long: old text stays", "a=1", {std::string_view(longCookie)}, 100, "a=1"},
        {"old pairs only while more than 64 bytes remain", "old=1", {" n=1"}, 68, "n=1"},
        {"old pairs that fit are added", "old=1", {" n=1"}, 80, "n=1;old=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string cookies = c.before;
        applySetCookies(cookies, c.capacity, c.values);
        EXPECT_EQ(cookies, c.after);
    }
}

TEST(Cookies, RemoveAndFindMatchWholeNames) {
    // The input mixes "; " and ";" separators and holds "id" twice. removeCookie drops both "id"
    // pairs and rejoins the rest with bare ";". Neither function matches a prefix or a suffix of a
    // name.
    std::string cookies = "sid=1; id=2;xid=3;id=4";
    EXPECT_TRUE(hasCookie(cookies, "id"));
    EXPECT_FALSE(hasCookie(cookies, "i"));
    removeCookie(cookies, "id");
    EXPECT_EQ(cookies, "sid=1;xid=3");
    EXPECT_FALSE(hasCookie(cookies, "id"));
}

}  // namespace
}  // namespace orvane::util
