// The association file, the association list and the rows of the association dialog.
#include "print/printers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "test_support.h"
#include "util/file_io.h"
#include "util/utf.h"

namespace orvane::print {
namespace {

// The identifier is the kind's value negated; the bytes below show -1 for a waybill and -3 for an
// invoice.
PrinterAssociation entry(DocumentKind kind, std::string templateName, std::string printer) {
  return {-static_cast<std::int32_t>(kind), std::string(documentKindName(kind)), std::move(templateName),
          std::move(printer)};
}

// The cast to unsigned makes negative values give their two's complement bytes, so -1 becomes four
// 0xFF bytes.
std::string le32(std::int32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
  return out;
}

// UTF-16LE bytes of the text, padded with NULs up to the size or cut to it.
std::string slot(std::u16string_view text, std::size_t size) {
  std::string bytes = util::utf16leBytes(text);
  bytes.resize(size, '\0');
  return bytes;
}

TEST(PrinterSetFile, RecordsHaveTheFixedLayoutAndSurviveARoundTripByteForByte) {
  // A queue name of 300 characters is cut to 255 (room for the NUL); a character outside the
  // BMP at the cut is not split in two.
  const std::string longQueue(300, 'q');
  const std::string astral = std::string(30, 't') + "\xF0\x9F\x98\x80";  // 30 units + a surrogate pair
  const std::vector<PrinterAssociation> list = {
      entry(DocumentKind::Waybill, "默认面单", "PDF"),
      entry(DocumentKind::Invoice, astral, longQueue),
      entry(DocumentKind::Label, "标签", "PDF2"),
  };
  const std::string bytes = printerSetBytes(list);
  // An 8-byte header of format and count is followed by 612 bytes per record: a 4-byte id, then
  // 32, 64 and 512 bytes for kind, template and printer, so three records take 1844 bytes.
  ASSERT_EQ(bytes.size(), 8 + 612 * 3u);
  EXPECT_EQ(bytes.substr(0, 8), le32(1) + le32(3));
  EXPECT_EQ(bytes.substr(8, 612), le32(-1) + slot(u"渠道面单", 32) + slot(u"默认面单", 64) + slot(u"PDF", 512));
  const std::size_t second = 8 + 612;
  EXPECT_EQ(bytes.substr(second, 4), le32(-3));
  // The template slot holds 31 units plus a NUL. Thirty units and a two-unit pair would need 32,
  // so the pair is dropped whole.
  EXPECT_EQ(bytes.substr(second + 36, 64), slot(std::u16string(30, u't'), 64));
  // 512 bytes hold 256 units, which leaves 255 characters and the NUL.
  EXPECT_EQ(bytes.substr(second + 100, 512), slot(std::u16string(255, u'q'), 512));

  test::TempDir home;
  ASSERT_TRUE(util::replaceFile(home / kPrinterSetFile, bytes));
  const auto parsed = parsePrinterSet(test::readFile(home / kPrinterSetFile));
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), 3u);
  EXPECT_EQ((*parsed)[0], list[0]);
  EXPECT_EQ((*parsed)[1].templateName, std::string(30, 't'));
  EXPECT_EQ((*parsed)[1].printer, std::string(255, 'q'));
  EXPECT_EQ((*parsed)[2], list[2]);
  // Serialising the parsed list again gives the same bytes, so the cut names are stable across
  // saves.
  EXPECT_EQ(printerSetBytes(*parsed), bytes);
}

// Only format 1, a non-negative count and exactly 8 + 612 × count bytes parse.
TEST(PrinterSetFile, AnythingButAWholeFileOfFormatOneGivesNoAssociations) {
  // One record's bytes, without the header.
  const std::string record = printerSetBytes({entry(DocumentKind::Label, "X", "PDF")}).substr(8);
  const std::string three = record + record + record;
  const struct {
    const char* why;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"short header", le32(1).substr(0, 3)},
      {"count without records", le32(1) + le32(1)},
      {"record cut short", le32(1) + le32(1) + record.substr(0, 611)},
      {"one byte too many", le32(1) + le32(1) + record + "x"},
      {"three records, count 2", le32(1) + le32(2) + three},
      {"two records, count 3", le32(1) + le32(3) + record + record},
      {"format number 2", le32(2) + le32(1) + record},
      {"format number 0", le32(0) + le32(1) + record},
      {"negative count", le32(1) + le32(-1)},
  };
  for (const auto& c : cases) EXPECT_FALSE(parsePrinterSet(c.bytes)) << c.why;
  // A count of 0 with no records is a valid empty list, which differs from a failed parse.
  const auto none = parsePrinterSet(le32(1) + le32(0));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(PrinterChoiceLoad, KeepsOnlyEntriesOfInstalledQueuesAndNothingWithOneQueue) {
  test::TempDir home;
  const std::vector<PrinterAssociation> file = {
      entry(DocumentKind::Waybill, "A", "PDF2"),
      entry(DocumentKind::Waybill, "B", "GONE"),
      entry(DocumentKind::Invoice, "C", "PDF"),
  };
  ASSERT_TRUE(util::replaceFile(home / kPrinterSetFile, printerSetBytes(file)));

  PrinterChoice choice;
  // The directory is accepted both with and without a trailing slash.
  choice.load(home.path() + "/", {"PDF", "PDF2"});
  // B is dropped because its queue is not installed.
  EXPECT_EQ(choice.associations(), (std::vector<PrinterAssociation>{file[0], file[2]}));

  // With a single installed queue every entry is dropped, including C, whose queue is installed.
  choice.load(home.path(), {"PDF"});
  EXPECT_TRUE(choice.associations().empty());

  // A broken file leaves nothing either, even where the queues are there.
  ASSERT_TRUE(util::replaceFile(home / kPrinterSetFile, printerSetBytes(file) + "x"));
  // One extra byte makes the whole file fail, so nothing is kept.
  choice.load(home.path(), {"PDF", "PDF2"});
  EXPECT_TRUE(choice.associations().empty());
}

TEST(PrinterChoiceList, OneEntryPerKindAndTemplateAndSaveWritesTheFile) {
  PrinterChoice choice;
  choice.set(entry(DocumentKind::Waybill, "A", "PDF"));
  choice.set(entry(DocumentKind::Label, "A", "PDF"));
  // The kind and template name match without case, so this entry replaces the first one in its
  // place and takes the new spelling.
  choice.set(entry(DocumentKind::Waybill, "a", "PDF2"));  // the same template, any case
  EXPECT_EQ(choice.associations(), (std::vector<PrinterAssociation>{entry(DocumentKind::Waybill, "a", "PDF2"),
                                                                    entry(DocumentKind::Label, "A", "PDF")}));
  // clear reports true only when it removed an entry, so a second clear or another kind gives
  // false.
  EXPECT_TRUE(choice.clear(DocumentKind::Label, "A"));
  EXPECT_FALSE(choice.clear(DocumentKind::Label, "A"));
  EXPECT_FALSE(choice.clear(DocumentKind::Invoice, "a"));

  test::TempDir home;
  ASSERT_TRUE(choice.save(home.path()));
  EXPECT_EQ(test::readFile(home / kPrinterSetFile), printerSetBytes(choice.associations()));
  // Saving fails when the folder does not exist.
  EXPECT_FALSE(choice.save(home / "no/such/folder"));
}

// The association counts only while its queue is installed. Failing that, the own queue is used if
// installed, and otherwise "" for the default.
TEST(PrinterChoiceSelect, AnAssociatedQueueOnlyWhileItIsInstalledThenTheOwnQueueThenTheDefault) {
  PrinterChoice choice;
  choice.set(entry(DocumentKind::Waybill, "Fast", "LABELS"));
  choice.set(entry(DocumentKind::Invoice, "Fast", "OFFICE"));
  const std::vector<std::string> all = {"LABELS", "OFFICE", "OWN"};
  const std::vector<std::string> withoutLabels = {"OFFICE", "OWN"};
  const std::vector<std::string> onlyOffice = {"OFFICE"};
  const struct {
    DocumentKind kind;
    const char* name;
    const char* own;
    const std::vector<std::string>* installed;
    const char* queue;
  } cases[] = {
      {DocumentKind::Waybill, "Fast", "", &all, "LABELS"},
      {DocumentKind::Waybill, "FAST", "OWN", &all, "LABELS"},  // names compare without case
      {DocumentKind::Invoice, "Fast", "OWN", &all, "OFFICE"},
      {DocumentKind::Label, "Fast", "OWN", &all, "OWN"},  // same name, other kind: no association
      {DocumentKind::Waybill, "Other", "", &all, ""},
      {DocumentKind::Waybill, "Fast", "OWN", &withoutLabels, "OWN"},  // the associated queue vanished
      {DocumentKind::Waybill, "Fast", "OWN", &onlyOffice, ""},        // and the own queue too
      {DocumentKind::Waybill, "Fast", "", &withoutLabels, ""},
  };
  for (const auto& c : cases) {
    // The own queue is set anew for each case, so no earlier case carries over.
    choice.setOwnQueue(c.own);
    EXPECT_EQ(choice.selectPrinterFor(c.kind, c.name, *c.installed), c.queue)
        << static_cast<int>(c.kind) << " " << c.name << " own=" << c.own << " installed=" << c.installed->size();
  }
}

TEST(AssociationRows, OneRowPerTemplateWorkbookWithItsDefinitionAndItsCurrentQueue) {
  test::TempDir home;
  const std::string folder = home / "DATA_MODEL";
  std::filesystem::create_directory(folder);
  // A row needs an exact-case TAB_, LBL_ or IVC_ prefix, an .xls extension in any case, and a
  // definition .txt in any case. The row's name is the text between prefix and extension.
  for (const char* name : {
           "TAB_Fast.xls", "TAB_Fast.txt",  // a waybill template, associated below
           "LBL_二联.XLS", "lbl_二联.TXT",  // extension and definition in another case
           "IVC_Inv.xls", "IVC_Inv.TXT",    //
           "XYZ_Other.xls", "XYZ_Other.txt",  // no template prefix
           "TAB_NoDef.xls",                   // no definition
           "tab_lower.xls", "tab_lower.txt",  // the prefix is exact case
           "TAB_New.xlsx", "TAB_New.txt",     // not an .xls
       })
    std::ofstream(folder + "/" + name) << "x";
  // A definition that exists but cannot be opened is no definition.
  std::filesystem::create_directory(folder + "/TAB_Dir.xls");
  // TAB_Dir.xls is a directory and gives no row, and TAB_Locked has a directory where its
  // definition would be.
  std::ofstream(folder + "/TAB_Locked.xls") << "x";
  std::filesystem::create_directory(folder + "/TAB_Locked.txt");

  // FAST matches the waybill row Fast without case. The label entry Inv matches no row, because
  // the Inv row is an invoice.
  const std::vector<PrinterAssociation> current = {entry(DocumentKind::Waybill, "FAST", "PDF2"),
                                                   entry(DocumentKind::Label, "Inv", "PDF")};
  const std::vector<PrinterAssociation> rows = associationRows(home.path(), current);
  EXPECT_EQ(rows, (std::vector<PrinterAssociation>{
                      entry(DocumentKind::Invoice, "Inv", ""),
                      entry(DocumentKind::Label, "二联", ""),
                      entry(DocumentKind::Waybill, "Fast", "PDF2"),
                  }));

  // What the dialog keeps: rows with a queue that fits the file.
  std::vector<PrinterAssociation> edited = rows;
  // 256 characters exceed the 255 the file holds, so that row is not kept.
  edited[0].printer = std::string(256, 'q');
  edited[1].printer = "PDF";
  EXPECT_EQ(associationsFromRows(edited), (std::vector<PrinterAssociation>{edited[1], edited[2]}));
  // At 255 characters the row fits and is kept.
  edited[0].printer = std::string(255, 'q');
  EXPECT_EQ(associationsFromRows(edited).size(), 3u);
}

TEST(DocumentKinds, NamesAndPrefixes) {
  EXPECT_EQ(documentKindOfFile("TAB_x.xls"), DocumentKind::Waybill);
  EXPECT_EQ(documentKindOfFile("LBL_x.xls"), DocumentKind::Label);
  EXPECT_EQ(documentKindOfFile("IVC_x.xls"), DocumentKind::Invoice);
  // The prefix must be uppercase, and a name that is only the prefix has no kind.
  EXPECT_EQ(documentKindOfFile("Tab_x.xls"), std::nullopt);
  EXPECT_EQ(documentKindOfFile("TAB"), std::nullopt);
  EXPECT_EQ(documentKindName(DocumentKind::Waybill), "渠道面单");
  EXPECT_EQ(documentKindName(DocumentKind::Label), "快件标签");
  EXPECT_EQ(documentKindName(DocumentKind::Invoice), "形式发票");
}

}  // namespace
}  // namespace orvane::print
