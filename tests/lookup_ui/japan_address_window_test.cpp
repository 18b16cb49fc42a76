// The Japanese address window offscreen: a typed postcode with three towns, a miss, confirming.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "lookup/ui/japan_address_window.h"

namespace orvane::lookup::ui {
namespace {

// Six rows in two prefectures. Five of them lie in one Sapporo ward, and three of those share
// postcode 0600001, which drives the selection and green colouring checked below.
constexpr char kCsv[] =
    "1000001,東京都,千代田区,千代田,Tokyo-to,Chiyoda-ku,Chiyoda\n"
    "0600000,北海道,札幌市中央区,以下に掲載がない場合,Hokkaido,Sapporo-shi Chuo-ku,Ikanikeisaiganaibaai\n"
    "0600001,北海道,札幌市中央区,北一条西,Hokkaido,Sapporo-shi Chuo-ku,Kita 1-jo-nishi\n"
    "0600001,北海道,札幌市中央区,北一条東,Hokkaido,Sapporo-shi Chuo-ku,Kita 1-jo-higashi\n"
    "0600001,北海道,札幌市中央区,北一条中,Hokkaido,Sapporo-shi Chuo-ku,Kita 1-jo-naka\n"
    "0600042,北海道,札幌市中央区,大通西,Hokkaido,Sapporo-shi Chuo-ku,Odori-nishi\n";

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
// void, and this one returns the book.
JapanAddressBook book() {
    std::vector<JapanAddressRow> rows;
    std::string error;
    EXPECT_TRUE(parseJapanAddressCsv(kCsv, rows, error)) << error;
    JapanAddressBook b;
    EXPECT_TRUE(b.loadBytes(buildJapanAddressFile(rows, error)));
    return b;
}

TEST(JapanAddressWindow, TypedPostcodeWithThreeTownsSelectsTheFirstAndGreensTheOthers) {
    const JapanAddressBook addresses = book();
    std::vector<std::pair<int, int>> beeps;
    // The beep callback records each (frequency, duration) pair instead of making a sound, so the
    // misses can be counted.
    JapanAddressWindow window(addresses, [&](int hz, int ms) { beeps.emplace_back(hz, ms); });
    EXPECT_EQ(window.windowTitle(), QStringLiteral("日本地址查询选取及翻译"));
    EXPECT_EQ(window.geometry(), QRect(540, 75, 540, 640));
    window.show();
    ASSERT_EQ(window.prefectureList()->topLevelItemCount(), 2);

    // The hyphenated "060-0001" is accepted, as the empty beep list shows.
    window.postcodeBox()->setText(QStringLiteral("060-0001"));
    QTest::keyClick(window.postcodeBox(), Qt::Key_Return);
    EXPECT_TRUE(beeps.empty());
    EXPECT_EQ(window.prefectureList()->currentItem()->text(0), QStringLiteral("北海道"));
    EXPECT_EQ(window.cityList()->currentItem()->text(0), QStringLiteral("札幌市中央区"));
    QTreeWidget* rows = window.postcodeList();
    // The five rows are the ward's towns in file order. Row 0 is 0600000, and row 1, the first
    // town under 0600001, becomes current.
    ASSERT_EQ(rows->topLevelItemCount(), 5);
    EXPECT_EQ(rows->currentItem(), rows->topLevelItem(1));
    EXPECT_EQ(rows->topLevelItem(1)->text(1), QStringLiteral("北一条西"));
    const QColor green(0, 128, 0);
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(rows->topLevelItem(row)->foreground(0).color() == green, row == 2 || row == 3) << row;

    std::vector<std::pair<int, bool>> chosen;
    QObject::connect(&window, &JapanAddressWindow::entryChosen, [&](int index, bool japanese) { chosen.emplace_back(index, japanese); });
    // confirm emits entryChosen once with the current entry and false, then hides the window.
    window.confirm();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], std::make_pair(window.chosenEntry(), false));
    // The romanized city "Sapporo-shi Chuo-ku" comes back with its hyphens turned into spaces.
    EXPECT_EQ(addresses.addressFor(chosen[0].first, false)->city, "Sapporo shi Chuo ku");
    EXPECT_FALSE(window.isVisible());

    // A postcode not in the book, and text that is no number: the text is selected, a beep.
    window.show();
    // An unknown code, a non-number and a too-short number each leave their text selected and
    // cause one beep.
    for (const char* typed : {"9999999", "abc", "0"}) {
        window.postcodeBox()->setText(QString::fromLatin1(typed));
        QTest::keyClick(window.postcodeBox(), Qt::Key_Return);
        EXPECT_EQ(window.postcodeBox()->selectedText(), QString::fromLatin1(typed));
    }
    // Three misses give three identical beeps of 500 Hz for 400 ms.
    EXPECT_EQ(beeps, (std::vector<std::pair<int, int>>(3, {500, 400})));
}

// Nothing has been typed or picked, so confirming emits no choice.
TEST(JapanAddressWindow, ConfirmingWithoutAChoiceFillsNothing) {
    const JapanAddressBook addresses = book();
    JapanAddressWindow window(addresses, [](int, int) {});
    int chosen = 0;
    QObject::connect(&window, &JapanAddressWindow::entryChosen, [&](int, bool) { ++chosen; });
    window.confirm();
    EXPECT_EQ(chosen, 0);
}

}  // namespace
}  // namespace orvane::lookup::ui
