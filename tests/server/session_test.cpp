// The session snapshot and the last account file.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <thread>

#include "server/session.h"
#include "test_support.h"

namespace orvane::server {
namespace {

using orvane::test::readFile;
using orvane::test::TempDir;
using orvane::test::writeFile;

TEST(LastAccount, RoundTripAndLimits) {
    TempDir home;
    // The data directory must exist beforehand; the next test shows a write fails without it.
    ASSERT_TRUE(std::filesystem::create_directory(home / "DATA_SYS"));
    EXPECT_EQ(readLastAccount(home.path()), "") << "a missing file gives an empty account";

    // The account includes GBK bytes, to show it is stored and read back byte for byte.
    ASSERT_TRUE(writeLastAccount(home.path(), "demo\xD5\xCB"));
    EXPECT_EQ(readFile(home / "DATA_SYS/last.dat"), "demo\xD5\xCB") << "plain bytes, no terminator";
    EXPECT_EQ(readLastAccount(home.path()), "demo\xD5\xCB");
    // A successful write leaves no ".tmp" file next to last.dat.
    EXPECT_FALSE(std::filesystem::exists(home / "DATA_SYS/last.dat.tmp"));

    // The file is written directly, bypassing writeLastAccount, to test the read limit on its own.
    writeFile(home / "DATA_SYS/last.dat", std::string(40, 'a'));
    EXPECT_EQ(readLastAccount(home.path()), std::string(31, 'a')) << "read at most 31 bytes";
}

TEST(LastAccount, AFailedWriteKeepsTheOldFile) {
    TempDir home;
    // Without DATA_SYS the write reports failure; it does not create the directory.
    EXPECT_FALSE(writeLastAccount(home.path(), "demo")) << "DATA_SYS does not exist";
    ASSERT_TRUE(std::filesystem::create_directory(home / "DATA_SYS"));
    ASSERT_TRUE(writeLastAccount(home.path(), "first"));
    // A write that fails half-way (here: a file size limit of 3 bytes, as a full disk would).
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // With SIGXFSZ ignored, going past the size limit makes the write fail with an error instead
    // of killing the test process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = old;
    // Three bytes is less than the six of "second", so the write can start but not finish.
    tiny.rlim_cur = 3;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const bool written = writeLastAccount(home.path(), "second");
    // The limit and the handler are restored before any check runs, so the read below and the test
    // output are not limited.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    // The failed write left "first" readable in full.
    EXPECT_EQ(readLastAccount(home.path()), "first");
}

TEST(SessionStore, StartsLoggedOutWithTheSettingsDefaults) {
    ServerSession defaults;
    defaults.defaultPayWay = 3;
    defaults.numberFlag = false;
    // The defaults include a non-zero work period, yet the store still reports no login, and
    // customer 0.
    defaults.workPeriod = 9;  // a store never starts logged in
    SessionStore store(defaults);
    EXPECT_FALSE(store.isLoggedIn());
    EXPECT_EQ(store.currentLogin()->customerId, 0);
    EXPECT_EQ(store.currentLogin()->defaultPayWay, 3);
    EXPECT_FALSE(store.currentLogin()->numberFlag);
}

TEST(SessionStore, AReaderKeepsItsSnapshotAcrossAReplace) {
    SessionStore store;
    ServerSession first;
    first.account = "demo";
    first.customerId = 7;
    first.workPeriod = 11;
    store.replace(first);
    // The snapshot is held across the next replace, to show readers keep what they took.
    auto held = store.currentLogin();

    ServerSession second = first;
    second.account = "direct";
    second.workPeriod = 12;
    store.replace(second);
    EXPECT_EQ(held->account, "demo");
    EXPECT_EQ(held->workPeriod, 11);
    EXPECT_EQ(store.currentLogin()->account, "direct");

    // The context copies site id, account, work period and locale from the snapshot it is given.
    EnvelopeContext context = envelopeContext(*store.currentLogin(), "velmarin", 2052);
    EXPECT_EQ(context.siteId, "velmarin");
    EXPECT_EQ(context.account, "direct");
    EXPECT_EQ(context.workPeriod, 12);
    EXPECT_EQ(context.localeId, 2052u);
}

TEST(SessionStore, ConcurrentReadersSeeWholeSessions) {
    SessionStore store;
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            auto s = store.currentLogin();
            // Each session written below has customerId == workPeriod + 1000.
            if (s->workPeriod != 0 && s->customerId != s->workPeriod + 1000) ++torn;
        }
    });
    for (int i = 1; i <= 2000; ++i) {
        ServerSession s;
        s.workPeriod = i;
        s.customerId = i + 1000;
        // The account length changes with each replace, so a torn read could mix string sizes as
        // well as numbers.
        s.account = std::string(static_cast<std::size_t>(i % 30), 'x');
        store.replace(s);
    }
    stop = true;
    reader.join();
    // Joining the reader before this check makes the count final.
    EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace orvane::server
