// The barcode font as the office uses it: a cell in "3 of 9 Barcode" exported to PDF carries
// the font and scans as the text between its start and stop characters.
#include <gtest/gtest.h>

#include "font_folder.h"
#include "office_fixture.h"
#include "platform/fonts.h"

namespace orvane::print {
namespace {

using test_support::OfficeTest;
using test_support::run;

// One sheet: "*Ab12*" at 36 pt (lower case prints as upper case), an empty row, then every
// character of the code at 10 pt. Centred in wide cells without borders: the quiet zones.
std::string barcodeSheet() {
  const char* cellStyle =
      "<style:style style:name=\"%s\" style:family=\"table-cell\">"
      "<style:table-cell-properties style:vertical-align=\"middle\"/>"
      "<style:paragraph-properties fo:text-align=\"center\"/>"
      "<style:text-properties style:font-name=\"3 of 9 Barcode\" fo:font-size=\"%s\"/></style:style>";
  auto style = [&](const char* name, const char* size) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, cellStyle, name, size);
    return std::string(buffer);
  };
  auto row = [](const char* height, const std::string& cells) {
    return std::string("<table:table-row table:style-name=\"") + height + "\">" + cells + "</table:table-row>";
  };
  auto cell = [](const char* styleName, const char* text) {
    return std::string("<table:table-cell table:style-name=\"") + styleName +
           "\" office:value-type=\"string\"><text:p>" + text + "</text:p></table:table-cell>";
  };
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
             "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
             "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
             "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
             "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
             "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
             "office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">"
             "<office:font-face-decls><style:font-face style:name=\"3 of 9 Barcode\" "
             "svg:font-family=\"'3 of 9 Barcode'\"/></office:font-face-decls>"
             "<office:automatic-styles>"
             "<style:style style:name=\"co1\" style:family=\"table-column\">"
             "<style:table-column-properties style:column-width=\"16cm\"/></style:style>"
             "<style:style style:name=\"ro1\" style:family=\"table-row\"><style:table-row-properties "
             "style:row-height=\"40pt\" style:use-optimal-row-height=\"false\"/></style:style>"
             "<style:style style:name=\"ro2\" style:family=\"table-row\"><style:table-row-properties "
             "style:row-height=\"20pt\" style:use-optimal-row-height=\"false\"/></style:style>") +
         style("ce1", "36pt") + style("ce2", "10pt") +
         "</office:automatic-styles><office:body><office:spreadsheet><table:table table:name=\"Sheet1\">"
         "<table:table-column table:style-name=\"co1\"/>" +
         row("ro1", cell("ce1", "*Ab12*")) + row("ro2", "<table:table-cell/>") +
         row("ro2", cell("ce2", "*0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%*")) +
         "</table:table></office:spreadsheet></office:body></office:document>\n";
}

TEST_F(OfficeTest, BarcodeFontCellsScanFromTheExportedPdf) {
  // The office reads the user's font folder when it starts: install first, then start a new one.
  test::FontFolder folder(dir.path());
  std::string error;
  ASSERT_EQ(platform::installBarcodeFonts(error), 4) << error;
  shutdownOffice();

  const std::string pdf = dir / "barcode.pdf";
  {
    auto wb = makeOfficeWorkbook();
    wb->setConfirmOverwrite(false);
    ASSERT_TRUE(wb->openFromBytes(dir / "barcode.fods", barcodeSheet(), false)) << wb->lastError();
    ASSERT_TRUE(wb->exportPdf(pdf, 1, 1)) << wb->lastError();
    wb->close();
  }
  // The other tests go on with an office that has not seen this test's folder.
  shutdownOffice();

  // Embedded (a subset), not replaced by a fallback font: the PostScript name is ours.
  const auto fonts = run("pdffonts '" + pdf + "'");
  ASSERT_EQ(fonts.status, 0);
  EXPECT_NE(fonts.out.find("3of9Barcode"), std::string::npos) << fonts.out;

  ASSERT_EQ(run("pdftoppm -r 300 -png -f 1 -l 1 '" + pdf + "' '" + dir / "page" + "'").status, 0);
  const auto scanned =
      run("zbarimg -q --nodbus --raw -Sdisable -Scode39.enable '" + dir / "page-1.png" + "' 2>/dev/null");
  EXPECT_EQ(scanned.status, 0) << "nothing scanned";
  EXPECT_NE(scanned.out.find("AB12\n"), std::string::npos) << scanned.out;
  EXPECT_NE(scanned.out.find("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%\n"), std::string::npos) << scanned.out;
}

}  // namespace
}  // namespace orvane::print
