// orvane-cli address jp / address city on files made by the converter program, as a script
// would run them.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

#include "test_support.h"

namespace {

// status stays -1 when the command cannot be started or does not exit normally; out holds only its
// standard output.
struct Outcome {
    int status = -1;
    std::string out;
};

Outcome run(const std::string& command) {
    Outcome r;
    // Standard error is thrown away so that out can be compared byte for byte with what a script
    // would read.
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
    const int raw = ::pclose(pipe);
    // A command killed by a signal gives -1, so it can never match the exit statuses 0, 1 or 2
    // that the test expects.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

TEST(AddressCli, ConvertedFixturesAnswerTheCommands) {
    orvane::test::TempDir home;
    const std::string build = orvane::test::buildDir();
    const std::string source = ORVANE_SOURCE_DIR;
    const std::string tool = build + "/tools/orvane-addrdata";
    const std::string cli = build + "/src/orvane-cli --home " + home.path();
    // The converter writes the Japanese book into the CLI's home directory and the city list under
    // DATA_SYS/city.dat, which is where these commands find them.
    ASSERT_EQ(run(tool + " jp " + source + "/demo/addresses/addr_jp.csv " + home / "addr_jp.dat").status, 0);
    ASSERT_EQ(run("mkdir -p " + home / "DATA_SYS").status, 0);
    ASSERT_EQ(run(tool + " cities " + source + "/demo/addresses/cities.csv " + home / "DATA_SYS/city.dat").status, 0);

    // The hyphenated postcode comes back as seven digits, and the three address lines are joined
    // with " / ".
    const Outcome english = run(cli + " address jp 060-0001 --english");
    EXPECT_EQ(english.status, 0);
    EXPECT_EQ(english.out,
              "RPOST=0600001\nRCOUNTRY=Japan\nRPROVINCE=Hokkaido\nRCITY=Sapporo shi Chuo ku\n"
              "RADDR=Hokkaido / Sapporo shi Chuo ku / Kita 1-jo-nishi\n");
    const Outcome japanese = run(cli + " address jp 1000001");
    EXPECT_EQ(japanese.out, "RPOST=1000001\nRCOUNTRY=日本\nRPROVINCE=東京都\nRCITY=千代田区\nRADDR=東京都 / 千代田区 / 千代田\n");
    // A postcode the book lacks ends with status 1.
    EXPECT_EQ(run(cli + " address jp 1234567").status, 1);

    const Outcome cities = run(cli + " address city new");
    EXPECT_EQ(cities.status, 0);
    // The lowercase query still finds the upper-case names NEW YORK and NEWARK; each line holds
    // zip begin, zip end, name, region and country, separated by tabs.
    EXPECT_EQ(cities.out, "10001\t10299\tNEW YORK\tNY\tUS\n07101\t07199\tNEWARK\tNJ\tUS\n");
    EXPECT_EQ(run(cli + " address city zzz").status, 1);

    // An unknown converter command gives status 2; a CSV row with too few fields gives status 1.
    EXPECT_EQ(run(tool + " maps x y").status, 2);
    orvane::test::writeFile(home / "bad.csv", "1000001,only,three\n");
    EXPECT_EQ(run(tool + " jp " + home / "bad.csv " + home / "x.dat").status, 1);
}

}  // namespace
