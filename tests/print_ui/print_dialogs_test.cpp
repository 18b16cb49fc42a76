// The print confirmation dialog (155) and quick scan printing (163), driven as a clerk would:
// typed copies, scanned numbers, the keys of a scanning station.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <map>
#include <memory>

#include "platform/prompter.h"
#include "print/recording_workbook.h"
#include "print/template_files.h"
#include "print/ui/print_confirm_dialog.h"
#include "print/ui/quick_scan_dialog.h"
#include "store/settings.h"
#include "test_support.h"

namespace orvane::print::ui {
namespace {

// The label shows the text with "\r\n" turned into "\n", and the box starts with the given copies,
// 2.
TEST(PrintConfirmDialog, ShowsItsTextsAndGivesTheClampedCopies) {
  PrintConfirmDialog dialog(QStringLiteral("面单打印确认"), QStringLiteral("共选中 5 条记录\r\n"), 2);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("面单打印确认"));
  EXPECT_EQ(dialog.textLabel()->text(), QStringLiteral("共选中 5 条记录\n"));
  EXPECT_EQ(dialog.copiesBox()->text(), QStringLiteral("2"));
  EXPECT_EQ(dialog.forcedBox()->text(), QStringLiteral("强制打印上面所设份数"));
  EXPECT_EQ(dialog.confirmButton()->text(), QStringLiteral("确认打印 &S"));
  EXPECT_EQ(dialog.cancelButton()->text(), QStringLiteral("放弃退出 &C"));

  struct Case {
    const char* typed;
    bool forced;
    int copies;
  };
  // Without the forced box, copies stay between 1 and 9: empty, 0 and -3 give 1, and 12 gives 9.
  // With it, 100 is added to the clamped count: 4 gives 104, and 99 clamps to 9 and gives 109.
  const Case cases[] = {
      {"", false, 1},  // an empty box reads 0
      {"0", false, 1}, {"-3", false, 1}, {"4", false, 4}, {"12", false, 9}, {"4", true, 104}, {"99", true, 109},
  };
  for (const Case& c : cases) {
    // Cleared before each typing, so the cases do not run together.
    dialog.copiesBox()->clear();
    QTest::keyClicks(dialog.copiesBox(), QString::fromLatin1(c.typed));
    // Set after typing; copies() reads both controls when it is called.
    dialog.forcedBox()->setChecked(c.forced);
    EXPECT_EQ(dialog.copies(), c.copies) << c.typed;
  }
  // Letters never get into the box.
  dialog.copiesBox()->clear();
  // Typing "a7" leaves "7": letters are dropped as they are typed.
  QTest::keyClicks(dialog.copiesBox(), QStringLiteral("a7"));
  EXPECT_EQ(dialog.copiesBox()->text(), QStringLiteral("7"));
}

// Local records by their numbers (GBK), as the table's text look-ups find them.
class ScanRecords : public RecordSource {
 public:
  // byNumber and byTransfer map a waybill or transfer number to a record id. records holds what
  // obtain returns. lookups logs every findLocal call with its flag.
  std::map<std::string, std::int32_t> byNumber;
  std::map<std::string, std::int32_t> byTransfer;
  std::map<std::int32_t, PrintConsignment> records;
  std::vector<std::pair<std::string, bool>> lookups;

  // Returns a copy of the stored record for source.id. For an unknown id it sets error to "gone"
  // and returns nullopt.
  std::optional<PrintConsignment> obtain(const PrintSource& source, std::string& error) override {
    auto it = records.find(source.id);
    if (it == records.end()) {
      error = "gone";
      return std::nullopt;
    }
    return it->second;
  }
  bool markPrinted(std::int32_t) override { return true; }
  // The lookup is logged before searching, so tests count lookups even when nothing is found.
  std::optional<std::int32_t> findLocal(const std::string& number, bool byTransferNumber) override {
    lookups.emplace_back(number, byTransferNumber);
    const auto& index = byTransferNumber ? byTransfer : byNumber;
    auto it = index.find(number);
    if (it == index.end()) return std::nullopt;
    return it->second;
  }
  // Stores a record with ITEM and QUANTITY 1 and indexes it under both numbers. A repeated number
  // overwrites the earlier index entry.
  void add(std::int32_t id, const std::string& num, const std::string& no) {
    PrintConsignment c;
    c.record.id = id;
    c.record.ITEM = 1;
    c.record.QUANTITY = 1;
    store::setText(c.record.NUM, num);
    store::setText(c.record.NO, no);
    records[id] = c;
    byNumber[num] = id;
    byTransfer[no] = id;
  }
};

// Builds a template of the given kind and name, parsed from an empty string and the text "workbook
// bytes".
std::shared_ptr<const TemplateDefinition> makeTemplate(TemplateKind kind, const std::string& name) {
  auto d = std::make_shared<TemplateDefinition>(kind, name);
  d->parse("", "workbook bytes");
  return d;
}

class QuickScanTest : public ::testing::Test {
 protected:
  // Templates are kept under the temporary home, and workbooks come from the recording factory, so
  // printing produces recorded calls.
  void SetUp() override {
    templates.setHome(home.path());
    context.programDirectory = home.path() + "/";
    context.workbooks = factory.factory();
    context.templates = &templates;
    context.settings = &settings;
  }

  // The dialog over the records `setUp` put in, with the templates current now.
  std::unique_ptr<QuickScanDialog> open(const std::function<void(ScanRecords&)>& setUp) {
    // The dialog takes ownership of the records. scanRecords is a non-owning pointer that is valid
    // only while that dialog lives.
    auto records = std::make_unique<ScanRecords>();
    setUp(*records);
    scanRecords = records.get();
    auto dialog = std::make_unique<QuickScanDialog>(std::move(records), context, prompter);
    dialog->show();
    dialog->activateWindow();
    // The dialog must be active, or the key clicks of the tests would not reach it.
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    return dialog;
  }
  // Makes one template current for each of the three kinds, so every document can be offered.
  void allTemplates() {
    templates.setCurrent(TemplateKind::Waybill, makeTemplate(TemplateKind::Waybill, "W"));
    templates.setCurrent(TemplateKind::Label, makeTemplate(TemplateKind::Label, "L"));
    templates.setCurrent(TemplateKind::Invoice, makeTemplate(TemplateKind::Invoice, "I"));
  }
  // Counts printOut calls over all finished workbooks; starts_with gives a bool that adds 0 or 1.
  int printOuts() const {
    int n = 0;
    for (const auto& f : factory.finished)
      for (const std::string& c : f.calls) n += c.starts_with("printOut");
    return n;
  }

  orvane::test::TempDir home;
  RecordingFactory factory;
  TemplateSet templates;
  store::AppSettings settings;
  platform::ScriptedPrompter prompter;
  PrintContext context;
  ScanRecords* scanRecords = nullptr;
};

// With no current template, nothing is checked or enabled and the invoice copies are 0. With all
// three current, waybill and label are checked and the invoice copies are 1. The first dialog is
// scoped so it is gone before the second opens.
TEST_F(QuickScanTest, OpeningOffersTheDocumentsWhoseTemplatesAreCurrent) {
  {
    auto d = open([](ScanRecords&) {});
    EXPECT_EQ(d->windowTitle(), QStringLiteral("快速扫描打印..."));
    EXPECT_FALSE(d->waybillBox()->isChecked());
    EXPECT_FALSE(d->waybillBox()->isEnabled());
    EXPECT_FALSE(d->labelBox()->isChecked());
    EXPECT_EQ(d->invoiceCopiesBox()->value(), 0);
    EXPECT_FALSE(d->invoiceCopiesBox()->isEnabled());
    EXPECT_EQ(d->numberKindLabel()->text(), QStringLiteral("内单:"));
    EXPECT_EQ(d->numberBox()->maxLength(), 30);
    EXPECT_EQ(d->numberBox()->font().family(), QStringLiteral("Arial Black"));
    EXPECT_EQ(d->closeButton()->text(), QStringLiteral("关 闭"));
  }
  allTemplates();
  auto d = open([](ScanRecords&) {});
  EXPECT_TRUE(d->waybillBox()->isChecked());
  EXPECT_TRUE(d->waybillBox()->isEnabled());
  EXPECT_TRUE(d->labelBox()->isChecked());
  EXPECT_EQ(d->invoiceCopiesBox()->value(), 1);
  EXPECT_TRUE(d->invoiceCopiesBox()->isEnabled());
}

TEST_F(QuickScanTest, AScannedNumberPrintsTheCheckedDocumentsAndEmptiesTheBox) {
  allTemplates();
  auto d = open([](ScanRecords& r) { r.add(7, "ORV00000007", "ZD123456"); });
  d->invoiceCopiesBox()->setValue(2);
  // The spaces around the number show that the scan trims its input.
  QTest::keyClicks(d->numberBox(), QStringLiteral("  ORV00000007 "));
  // Return in the number box starts the scan.
  QTest::keyClick(d->numberBox(), Qt::Key_Return);

  // Trimmed, looked up by the waybill number.
  ASSERT_EQ(scanRecords->lookups.size(), 1u);
  EXPECT_EQ(scanRecords->lookups[0], std::make_pair(std::string("ORV00000007"), false));
  // Waybill, invoice, label: in that order, each printed.
  ASSERT_EQ(d->lastResults().size(), 3u);
  const TemplateKind kinds[] = {TemplateKind::Waybill, TemplateKind::Invoice, TemplateKind::Label};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(d->lastResults()[i].ok) << i << " " << d->lastResults()[i].error;
    ASSERT_FALSE(d->lastResults()[i].documents.empty()) << i;
    EXPECT_EQ(d->lastResults()[i].documents[0].kind, kinds[i]) << i;
  }
  // After a print the box is empty and keeps focus, ready for the next scan.
  EXPECT_EQ(d->numberBox()->text(), QString());
  EXPECT_TRUE(d->numberBox()->hasFocus());
  EXPECT_TRUE(prompter.messages.empty());

  // Only the label this time, found by its transfer number after a click on the label.
  factory.finished.clear();
  d->waybillBox()->setChecked(false);
  d->invoiceCopiesBox()->setValue(0);
  // A click on the label switches the lookup from the waybill number to the transfer number, and
  // its text changes to match.
  QTest::mouseClick(d->numberKindLabel(), Qt::LeftButton);
  EXPECT_EQ(d->numberKindLabel()->text(), QStringLiteral("转单:"));
  QTest::keyClicks(d->numberBox(), QStringLiteral("ZD123456"));
  // Ctrl+S on the dialog scans, just as Return in the box does.
  QTest::keyClick(d.get(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(scanRecords->lookups.back(), std::make_pair(std::string("ZD123456"), true));
  ASSERT_EQ(d->lastResults().size(), 1u);
  EXPECT_EQ(d->lastResults()[0].documents.at(0).kind, TemplateKind::Label);
  // Waybill unchecked and invoice copies 0 leave one print, the label.
  EXPECT_EQ(printOuts(), 1);
  EXPECT_EQ(d->numberBox()->text(), QString());
}

TEST_F(QuickScanTest, ANumberNotFoundStaysSelectedAndPrintsNothing) {
  allTemplates();
  auto d = open([](ScanRecords& r) { r.add(7, "ORV00000007", "ZD123456"); });
  QTest::keyClicks(d->numberBox(), QStringLiteral("ORV99999999"));
  // Ctrl+F4 from another control scans too.
  d->labelBox()->setFocus();
  // Ctrl+F4 is sent while focus is on the label box.
  QTest::keyClick(d->labelBox(), Qt::Key_F4, Qt::ControlModifier);
  ASSERT_EQ(scanRecords->lookups.size(), 1u);
  // No workbook was made: nothing is printed for an unknown number.
  EXPECT_EQ(factory.made, 0);
  EXPECT_EQ(d->numberBox()->text(), QStringLiteral("ORV99999999"));
  // The number stays fully selected, so the next scan types over it.
  EXPECT_EQ(d->numberBox()->selectedText(), QStringLiteral("ORV99999999"));
  EXPECT_TRUE(d->numberBox()->hasFocus());

  // An empty box looks nothing up.
  d->numberBox()->setText(QStringLiteral("   "));
  QTest::keyClick(d->numberBox(), Qt::Key_Return);
  EXPECT_EQ(scanRecords->lookups.size(), 1u);
}

TEST_F(QuickScanTest, EnterMovesOnOutsideTheNumberBoxAndEscapeKeepsTheDialog) {
  allTemplates();
  auto d = open([](ScanRecords&) {});
  d->labelBox()->setFocus();
  // Return on a checkbox moves focus to the waybill box and does not toggle it.
  QTest::keyClick(d->labelBox(), Qt::Key_Return);
  EXPECT_TRUE(d->waybillBox()->hasFocus());
  EXPECT_TRUE(d->labelBox()->isChecked());  // Enter moved on, it did not toggle
  // Up and Down move focus between the two boxes.
  QTest::keyClick(d->waybillBox(), Qt::Key_Up);
  EXPECT_TRUE(d->labelBox()->hasFocus());
  QTest::keyClick(d->labelBox(), Qt::Key_Down);
  EXPECT_TRUE(d->waybillBox()->hasFocus());
  // Enter on the close button moves on as well; only a click closes.
  d->closeButton()->setFocus();
  QTest::keyClick(d->closeButton(), Qt::Key_Return);
  // Return on the close button also only moves on; the dialog stays.
  EXPECT_TRUE(d->isVisible());
  QTest::keyClick(d->numberBox(), Qt::Key_Escape);
  // Escape in the number box and Escape on the dialog both leave it open.
  QTest::keyClick(d.get(), Qt::Key_Escape);
  EXPECT_TRUE(d->isVisible());
  // None of these keys started a scan.
  EXPECT_EQ(scanRecords->lookups.size(), 0u);
  QTest::mouseClick(d->closeButton(), Qt::LeftButton);
  EXPECT_FALSE(d->isVisible());
}

}  // namespace
}  // namespace orvane::print::ui
