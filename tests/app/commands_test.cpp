/*
 * Tests the command table against the menu titles, toolbar layout and page table, the enabled and
 * checked rules of commandState, and the window title and clock texts.
 */
#include "app/commands.h"

#include <gtest/gtest.h>

#include <set>

namespace orvane::app {
namespace {

TEST(CommandsTest, TableIsCompleteAndConsistent) {
  std::set<int> ids;
  for (const auto& c : commandTable()) {
    // insert's second is false for an id already seen, which flags the duplicate.
    EXPECT_TRUE(ids.insert(c.id).second) << "duplicate command " << c.id;
    EXPECT_LT(c.menu, static_cast<int>(menuTitles().size()));
  }
  // A 0 in the toolbar layout is skipped, so it is not taken for a command.
  for (int id : toolbarLayout())
    if (id != 0) {
      EXPECT_NE(findCommand(id), nullptr) << "toolbar button without command " << id;
    }
  // Each page's command must exist, carry the page's title as its menu text and map back to the
  // page's index.
  for (const auto& p : pageTable()) {
    ASSERT_NE(findCommand(p.command), nullptr);
    EXPECT_STREQ(findCommand(p.command)->menuText, p.title);
    EXPECT_EQ(pageOfCommand(p.command), p.index);
  }
  EXPECT_TRUE(findCommand(kCmdExit)->separatorBefore);
  EXPECT_TRUE(findCommand(kCmdScaleSettings)->separatorBefore);
  EXPECT_EQ(findCommand(kCmdNew)->menu, -1) << "toolbar only";
}

// One CommandContext is changed step by step, so each expectation depends on the fields set before
// it.
TEST(CommandsTest, EnablingRules) {
  CommandContext c;
  c.shownPage = 1;
  c.page.busy = true;
  EXPECT_FALSE(commandState(kCmdCopyAll, c).enabled);
  EXPECT_FALSE(commandState(kCmdPasteAll, c).enabled);
  c.page = {};
  c.page.pasteAllowed = true;
  EXPECT_TRUE(commandState(kCmdPasteAll, c).enabled);
  // With shownPage 1, only the page command for that page is checked.
  EXPECT_TRUE(commandState(kCmdPageServerRecords, c).checked);
  EXPECT_FALSE(commandState(kCmdPagePreRecords, c).checked);
  EXPECT_TRUE(commandState(kCmdPrintWaybills, c).enabled) << "waybills print from page 1";
  EXPECT_FALSE(commandState(kCmdPrintLabels, c).enabled);
  EXPECT_FALSE(commandState(kCmdImport, c).enabled);
  EXPECT_FALSE(commandState(kCmdExportReport, c).enabled);
  c.page.exportAllowed = true;
  EXPECT_FALSE(commandState(kCmdExportReport, c).enabled) << "needs rows too";
  c.page.listHasRows = true;
  EXPECT_TRUE(commandState(kCmdExportReport, c).enabled);

  c.shownPage = 0;
  c.page.uploadAllowed = true;
  EXPECT_TRUE(commandState(kCmdUpload, c).enabled);
  EXPECT_TRUE(commandState(kCmdPriceSelected, c).enabled);
  // appBusy turns off upload and pricing but leaves renumbering enabled; uploadAllowed and appBusy
  // stay set for the rest.
  c.appBusy = true;
  EXPECT_FALSE(commandState(kCmdUpload, c).enabled);
  EXPECT_FALSE(commandState(kCmdPriceSelected, c).enabled);
  EXPECT_TRUE(commandState(kCmdRenumberWaybills, c).enabled);

  // Needs both loggedIn and a customer id.
  EXPECT_FALSE(commandState(kCmdSettlementSummary, c).enabled);
  c.loggedIn = true;
  EXPECT_FALSE(commandState(kCmdSettlementSummary, c).enabled) << "needs a customer id";
  c.customerId = 12;
  EXPECT_TRUE(commandState(kCmdSettlementSummary, c).enabled);
}

TEST(CommandsTest, TitleAndClock) {
  EXPECT_EQ(windowTitle("Orvane-客户端", false, "", 0), "Orvane-客户端 - 离线状态");
  EXPECT_EQ(windowTitle("Orvane-客户端", true, "demo", 1001), "Orvane-客户端 - 已登入[demo :: 1001]");
  std::tm sunday{};
  sunday.tm_year = 2026 - 1900;
  // tm_mon counts from 0, so 11 is December.
  sunday.tm_mon = 11;
  sunday.tm_mday = 13;
  sunday.tm_wday = 0;
  EXPECT_EQ(clockText(sunday), "2026.12.13 00:00:00 Sun.");
  // The weekday name comes from tm_wday alone, not from the date.
  sunday.tm_wday = 4;
  sunday.tm_hour = 23;
  EXPECT_EQ(clockText(sunday), "2026.12.13 23:00:00 Thur.");
}

}  // namespace
}  // namespace orvane::app
