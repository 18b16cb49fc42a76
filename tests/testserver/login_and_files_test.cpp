// Login, reference data and shared files against the running server.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "testserver/server_process.h"

namespace orvane::test {
namespace {

// Fixture with one seeded server for the suite. There is no login per test, only a reset
// afterwards that undoes redirects and file or template changes.
class LoginAndFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new ServerProcess;
        ASSERT_TRUE(server_->start({"--seed", "base"}));
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void TearDown() override { server_->reset(); }
    static ServerProcess* server_;
};
ServerProcess* LoginAndFiles::server_ = nullptr;

TEST_F(LoginAndFiles, SuccessLineCarriesCustomerPeriodModeFlagsAndCode) {
    // A success line reads station,customer,period,mode,payway, then a tab, the flags and a line
    // feed.
    const std::string demo = server_->get(loginTarget("demo", "demo"));
    long long customer = 0, period = 0;
    int station = -1, mode = -1, payway = -1;
    char flags[16] = {};
    // %15s fits flags[16] together with its NUL and stops at the line feed. All six conversions
    // must succeed.
    ASSERT_EQ(std::sscanf(demo.c_str(), "%d,%lld,%lld,%d,%d\t%15s", &station, &customer, &period, &mode, &payway,
                          flags),
              6)
        << demo;
    EXPECT_EQ(station, 0);
    EXPECT_EQ(customer, 1001);
    EXPECT_GT(period, 0);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(std::string(flags), "11NDM1");  // pictures, server numbers, customer code DM1
    EXPECT_EQ(demo.back(), '\n');
    // An account that is not a station gets exactly one line.
    EXPECT_EQ(std::count(demo.begin(), demo.end(), '\n'), 1);

    const std::string direct = server_->get(loginTarget("direct", "direct"));
    // Account 1002 answers with station 0.
    EXPECT_EQ(direct.substr(0, 7), "0,1002,");
    EXPECT_NE(direct.find(",1,0\t01NDR2\n"), std::string::npos) << direct;  // mode 1, payway 0

    // Two logins give two different work periods.
    const std::string again = server_->get(loginTarget("demo", "demo"));
    // Each login gets a new work period, so two answers to the same login differ.
    EXPECT_NE(demo, again);
}

TEST_F(LoginAndFiles, StationLoginAddsTheSixStationLines) {
    const std::string answer = server_->get(loginTarget("station", "station"));
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits at each line feed. A last line without its line feed fails the test instead of being
    // dropped.
    while (start < answer.size()) {
        const std::size_t lf = answer.find('\n', start);
        ASSERT_NE(lf, std::string::npos) << "every line ends with a line feed";
        lines.push_back(answer.substr(start, lf - start));
        start = lf + 1;
    }
    // The success line plus the six station lines.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0].substr(0, 7), "1,1003,");
    EXPECT_EQ(lines[1], "SZX01");
    EXPECT_EQ(lines[2], "518000");
    EXPECT_EQ(lines[3], gbk(u"深圳宝安分拨中心"));
    EXPECT_NE(lines[4].find(gbk(u"[下一站]")), std::string::npos);
    EXPECT_EQ(lines[5], "Shenzhen Bao'an Hub");
    // Limits the client reads them with: 16, 16, 127, 255, 127, 255 bytes.
    const std::size_t limits[] = {16, 16, 127, 255, 127, 255};
    // EXPECT_LT leaves at least one byte spare under each limit.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_LT(lines[i + 1].size(), limits[i]);
}

TEST_F(LoginAndFiles, RefusalsAnswerTheirNegativeCodes) {
    struct Case {
        std::string target;
        const char* expected;
    };
    // Each refusal answers only its bare code, with no line feed.
    const Case cases[] = {
        {loginTarget("demo", "wrong"), "-4"},
        {loginTarget("nobody", "demo"), "-2"},
        {loginTarget("demo", "demo", 0, "othersite"), "-1"},
        {loginTarget("demo", "demo", 3600), "-6"},   // workstation clock an hour ahead
        {loginTarget("demo", "demo", -3600), "-6"},  // or behind
        {loginTarget("viewer", "viewer"), "-5"},     // account without express rights
        {"/cgi-bin/VOroz.dll?ECLogin&w=velmarin&ac=demo&md5=x&it=abc&nver=11", "-6"},
    };
    for (const Case& c : cases) EXPECT_EQ(server_->get(c.target), c.expected) << c.target;
    // A few minutes of clock difference are tolerated.
    EXPECT_EQ(server_->get(loginTarget("demo", "demo", 300)).substr(0, 7), "0,1001,");
}

TEST_F(LoginAndFiles, AccountWithoutCustomerGetsCustomerZero) {
    const std::string answer = server_->get(loginTarget("nolink", "nolink"));
    EXPECT_EQ(answer.substr(0, 4), "0,0,") << answer;
}

TEST_F(LoginAndFiles, DigestOfAnEmptyPasswordIsTheTimeAndTheWordOnly) {
    // The digest is computed over the time value as the client sent it.
    const std::int64_t t = loginTime();
    const std::string target = "/cgi-bin/VOroz.dll?ECLogin&w=velmarin&ac=demo&md5=" +
                               util::md5Hex(std::to_string(t) + "KmoWyd") + "&it=" + std::to_string(t) + "&nver=11";
    EXPECT_EQ(server_->get(target), "-4");  // demo has a password, so the empty one is wrong
}

TEST_F(LoginAndFiles, ConfiguredRedirectReplacesLoginAndReferenceData) {
    // With a redirect set, login and reference data answer only the text "host|port".
    ASSERT_TRUE(server_->fault("redirect=127.0.0.1|8081"));
    EXPECT_EQ(server_->get(loginTarget("demo", "demo")), "127.0.0.1|8081");
    EXPECT_EQ(server_->get("/cgi-bin/VOroz.dll?ECGetSysData&w=velmarin&iver=2"), "127.0.0.1|8081");
    // An empty value switches the redirect off.
    ASSERT_TRUE(server_->fault("redirect="));
    EXPECT_EQ(server_->get(loginTarget("demo", "demo")).substr(0, 7), "0,1001,");
}

// Splits a section of the reference data at line feeds.
std::vector<std::string> sectionLines(const std::string& data, const std::string& begin, const std::string& end) {
    const std::size_t a = data.find(begin);
    // The end marker is searched for only after the begin marker. If the begin marker is absent,
    // the search starts at 0 only to keep the arithmetic defined, and the check below returns an
    // empty list.
    const std::size_t b = data.find(end, a == std::string::npos ? 0 : a + begin.size());
    std::vector<std::string> lines;
    if (a == std::string::npos || b == std::string::npos) return lines;
    // The body lies between the markers, without their line feeds. For "\nEMB\nA\tx\n\nEME\n" the
    // body is "A\tx\n", which splits into "A\tx" and a final "".
    std::string body = data.substr(a + begin.size(), b - a - begin.size());
    std::size_t start = 0;
    // Using <= makes a body that ends in a line feed yield a last empty line.
    while (start <= body.size()) {
        const std::size_t lf = body.find('\n', start);
        lines.push_back(body.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
    return lines;
}

TEST_F(LoginAndFiles, ReferenceDataHasTheSectionsTheCacheFileNeeds) {
    const std::string data = server_->get("/cgi-bin/VOroz.dll?ECGetSysData&w=velmarin&iver=2");
    ASSERT_GT(data.size(), 1000u);
    EXPECT_EQ(data[0], 'C');
    EXPECT_EQ(data[2], 'D');  // byte 1 of the file: the volumetric letter
    EXPECT_EQ(data.back(), '\a');
    // The first 0x07 must also be the last byte.
    EXPECT_EQ(data.find('\a'), data.size() - 1) << "0x07 only as the terminator";
    EXPECT_EQ(data.find('\0'), std::string::npos);
    const std::size_t emb = data.find("\nEMB\n"), eme = data.find("\nEME\n"), gpb = data.find("\nGPB\n"),
                      gpe = data.find("\nGPE\n"), epb = data.find("\nEPB\n"), epe = data.find("\nEPE\n");
    // Every missing marker is npos, the largest value, so any comparison with it fails. Only the
    // last marker needs its own npos check.
    ASSERT_TRUE(emb < eme && eme < gpb && gpb < gpe && gpe < epb && epb < epe && epe != std::string::npos);

    // Kinds: "code\tname" lines, the last one followed by its own line feed (an empty line).
    auto kinds = sectionLines(data, "\nEMB\n", "\nEME\n");
    // At least 12 kinds plus the empty element that follows the last line feed.
    ASSERT_GE(kinds.size(), 13u);
    EXPECT_EQ(kinds.back(), "");
    std::set<std::string> codes;
    // i + 1 < size skips the empty element at the end.
    for (std::size_t i = 0; i + 1 < kinds.size(); ++i) {
        const std::size_t tab = kinds[i].find('\t');
        ASSERT_NE(tab, std::string::npos) << kinds[i];
        // The code before the tab is at most 15 bytes.
        EXPECT_LE(tab, 15u);
        EXPECT_LE(kinds[i].size() - tab - 1, 15u) << "kind names fit 15 bytes";
        codes.insert(kinds[i].substr(0, tab));
    }
    EXPECT_TRUE(codes.count("EMS") && codes.count("SF"));

    // Destinations: versioned, eight columns, unique Chinese names, values that fit their fields.
    auto places = sectionLines(data, "\nGPB\n", "\nGPE\n");
    ASSERT_GT(places.size(), 200u);
    EXPECT_EQ(places.front(), "VERSION:2");
    EXPECT_EQ(places.back(), "");
    std::set<std::string> names;
    int countries = 0;
    // Skips the version line at the front and the empty element at the end.
    for (std::size_t i = 1; i + 1 < places.size(); ++i) {
        std::vector<std::string> cols;
        std::size_t start = 0;
        // Splits at tabs and keeps empty columns, so a line with an empty field still counts 8
        // columns.
        while (true) {
            const std::size_t tab = places[i].find('\t', start);
            cols.push_back(places[i].substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        ASSERT_EQ(cols.size(), 8u) << places[i];
        // The first column is a digit, a comma and a digit from 1 to 9. A '2' in front counts the
        // line as a country below.
        EXPECT_TRUE(cols[0].size() >= 3 && cols[0][1] == ',' && cols[0][2] >= '1' && cols[0][2] <= '9') << cols[0];
        EXPECT_LT(cols[1].size(), 8u);
        EXPECT_LT(cols[2].size(), 16u);
        EXPECT_LT(cols[3].size(), 12u);
        EXPECT_LT(cols[4].size(), 32u);
        EXPECT_LT(cols[5].size(), 64u);
        EXPECT_EQ(cols[6].size(), 2u);
        EXPECT_EQ(cols[7].size(), 3u);
        // insert fails on a second line with the same Chinese name.
        EXPECT_TRUE(names.insert(cols[4]).second) << "duplicate " << cols[4];
        if (cols[0][0] == '2') ++countries;
    }
    EXPECT_GE(countries, 100);
    for (const char16_t* name : {u"辽宁鞍山", u"四川眉山", u"浙江龙泉", u"西藏普兰", u"印度", u"印度尼西亚", u"俄罗斯",
                                 u"内蒙古呼和浩特", u"香港", u"美国"})
        EXPECT_TRUE(names.count(gbk(name))) << "missing a destination";

    // Destination lists: pairs of a known kind code and its list; SF carries zones.
    auto lists = sectionLines(data, "\nEPB\n", "\nEPE\n");
    ASSERT_GE(lists.size(), 2u);
    // The lines come in pairs: a kind code, then its list.
    ASSERT_EQ(lists.size() % 2, 0u);
    bool sfHasZones = false;
    for (std::size_t i = 0; i + 1 < lists.size(); i += 2) {
        EXPECT_TRUE(codes.count(lists[i])) << lists[i];
        EXPECT_FALSE(lists[i + 1].empty());
        // An SF zone is a GBK destination name followed by a tab and the zone number.
        if (lists[i] == "SF") sfHasZones = lists[i + 1].find(gbk(u"广东广州") + "\t1") != std::string::npos;
    }
    EXPECT_TRUE(sfHasZones);
}

TEST_F(LoginAndFiles, ReferenceDataOfAnUnknownSiteIsNoData) {
    // On an empty answer, [0] reads the string's terminating NUL, so an empty body also passes.
    EXPECT_NE(server_->get("/cgi-bin/VOroz.dll?ECGetSysData&w=other&iver=2")[0], 'C');
}

// Builds an EmsFileShare form from the date of the client's copy; maxlen is the largest file the
// client accepts.
std::string fileForm(const std::string& name, int year, int month = 1, int day = 1, int hour = 0, int minute = 0,
                     int second = 0, long maxlen = 8097152) {
    return "w=velmarin&ctitle=" + name + "&year=" + std::to_string(year) + "&month=" + std::to_string(month) +
           "&day=" + std::to_string(day) + "&hour=" + std::to_string(hour) + "&minute=" + std::to_string(minute) +
           "&second=" + std::to_string(second) + "&maxlen=" + std::to_string(maxlen);
}

TEST_F(LoginAndFiles, SharedFileIsSentWhenNewerAndZeroWhenCurrent) {
    const std::string path = "/cgi-bin/VOroz.dll?EmsFileShare";
    // A date of all zeros is older than any server file, so the content always comes back.
    const std::string content = server_->post(path, fileForm("emskind.txt", 0, 0, 0));
    EXPECT_GT(content.size(), 500u);
    EXPECT_NE(content.find(gbk(u"<取单号快递类别定义开始>")), std::string::npos);
    EXPECT_NE(content.find(gbk(u"<虚拟取单ID定义开始>")), std::string::npos);
    EXPECT_LE(content.size(), 8192u) << "the client ignores a longer emskind.txt";
    EXPECT_EQ(server_->post(path, fileForm("emskind.txt", 2001)), content) << "an old copy is replaced";
    // The latest possible date makes the server's file not newer, and the answer is "0".
    EXPECT_EQ(server_->post(path, fileForm("emskind.txt", 9999, 12, 31, 23, 59, 59)), "0");
    // A file name with a Windows path and percent-encoded bytes.
    EXPECT_EQ(server_->post(path, fileForm("C%3A%5Corvane%5CEMSKIND.TXT", 2001)), content);

    // An unknown file gets an error page, not "0" and not content.
    const std::string missing = server_->post(path, fileForm("nothing.txt", 0));
    EXPECT_LT(missing.size(), 1000u);
    EXPECT_NE(missing.find("Error 50"), std::string::npos);
    // A maxlen of 100, below the file's size, is also answered with an error page.
    const std::string tooLarge = server_->post(path, fileForm("emskind.txt", 0, 0, 0, 0, 0, 0, 100));
    EXPECT_NE(tooLarge.find("Error 50"), std::string::npos);

    // A copy written at midnight today is current (the seed dates its files a day back) until the
    // file changes on the server.
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    // tm_year counts from 1900 and tm_mon from 0, hence the corrections.
    const std::string midnight = fileForm("Zip_Choice_Zone_0.txt", today.tm_year + 1900, today.tm_mon + 1, today.tm_mday);
    EXPECT_EQ(server_->post(path, midnight), "0");
    auto c = server_->client();
    // Replaces the file on the server, which makes it newer than midnight today.
    ASSERT_TRUE(c.Post("/control/file?name=Zip_Choice_Zone_0.txt", "[changed]\r\n", "text/plain"));
    EXPECT_EQ(server_->post(path, midnight), "[changed]\r\n");
}

TEST_F(LoginAndFiles, PrintTemplatesAreListedAndSentWithTheirTwoLengths) {
    const std::string path = "/cgi-bin/VOroz.dll?ECGetSysModel";
    // An empty list is just "+0\n".
    EXPECT_EQ(server_->post(path, "w=velmarin"), "+0\n") << "no templates seeded";
    const std::string name = gbk(u"EMS面单");
    const std::string definition = "[A1]\r\n";
    // The length constructor is needed because the bytes contain a NUL that would end a C string.
    const std::string workbook("\xd0\xcf\x11\xe0\0\x01\x02", 7);
    auto c = server_->client();
    // txt= gives the length of the text part of the body, which is the definition followed by the
    // workbook bytes. The name is percent-encoded in the query and must come back as `name`.
    auto stored = c.Post(("/control/model?kind=1&txt=" + std::to_string(definition.size()) + "&name=%45MS" +
                          "%C3%E6%B5%A5")
                             .c_str(),
                         definition + workbook, "application/octet-stream");
    ASSERT_TRUE(stored && stored->status == 200);
    // Each listing line is the kind digit followed by the name.
    EXPECT_EQ(server_->post(path, "w=velmarin"), "+0\n1" + name + "\n");
    // The name goes into the body as it is; the answer's first number is the text length less one.
    EXPECT_EQ(server_->post(path, "w=velmarin&cmodel=" + name),
              "+0\n" + std::to_string(definition.size() - 1) + "\n7\n" + definition + workbook);
    EXPECT_EQ(server_->post(path, "w=velmarin&cmodel=nothing"), "-1\n");
    // An unknown template and an unknown site both answer "-1\n".
    EXPECT_EQ(server_->post(path, "w=other"), "-1\n");
    ASSERT_TRUE(server_->fault("redirect=127.0.0.1|8082"));
    // A redirect also replaces the template answers.
    EXPECT_EQ(server_->post(path, "w=velmarin"), "127.0.0.1|8082");
}

}  // namespace
}  // namespace orvane::test
