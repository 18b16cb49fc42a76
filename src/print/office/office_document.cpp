// One workbook in the office, behind the module's Document interface, and the module's entry.
#include <com/sun/star/awt/Point.hpp>
#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/graphic/GraphicProvider.hpp>
#include <com/sun/star/graphic/XGraphic.hpp>
#include <com/sun/star/graphic/XGraphicProvider.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/FormulaResult.hpp>
#include <com/sun/star/sheet/XCellFormatRangesSupplier.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableColumns.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/util/Date.hpp>
#include <com/sun/star/util/NumberFormat.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XMergeable.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <map>
#include <vector>

#include "print/office/office_module.h"
#include "print/office/office_session.h"
#include "print/office/uno_support.h"

namespace orvane::print::office {
namespace {

using css::uno::Exception;
using css::lang::DisposedException;

// This message is set whenever the office is found dead or restarted since the document was
// opened. It reaches callers from usable, lost and load.
constexpr const char* kOfficeLostText = "Excel服务器已退出,工作簿已丢失。";
constexpr const char* kNotOpenText = "没有打开的工作簿。";

// Points to the office's unit (1/100 mm).
sal_Int32 hundredthsMm(double points) { return static_cast<sal_Int32>(std::lround(points * 2540.0 / 72.0)); }

// The filter that writes a workbook in the format its name asks for; null for a name without
// a workbook extension.
const char* filterFor(const std::string& path) {
  // The extension is compared case-insensitively. "Report.XLSX" selects the 2007 XML filter, while
  // "list.csv" or a name with no extension gives null.
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".xls") return "MS Excel 97";
  if (ext == ".xlsx") return "Calc MS Excel 2007 XML";
  if (ext == ".ods") return "calc8";
  return nullptr;
}

// Reads are answered from blocks of the used area fetched in one call each; an import reads
// row after row, so a few blocks are enough, and a sheet with a stray far cell costs no more
// memory than a block.
constexpr std::size_t kBlockCells = 65536;
// Eviction is first in, first out: lookups do not reorder blocks. Memory therefore stays near four
// blocks of 65536 cells whatever the sheet's size.
constexpr std::size_t kBlocksKept = 4;

// Cells are stored row-major at index (row - firstRow) * usedColumns_ + column, with every index
// 0-based.
struct Block {
  int firstRow = 0;  // 0-based
  int rows = 0;
  std::vector<CellValue> cells;  // rows x columns_
};

// Each public operation takes the session lock and then calls usable(). A DisposedException
// anywhere is read as the office having died and goes through lost(); other exceptions become a
// described message. Reads are served from cached blocks of the used area, and stores and merges
// drop that cache.
class UnoDocument final : public Document {
 public:
  // Closing in the destructor keeps the hidden office document from outliving the object.
  ~UnoDocument() override { close(); }

  Opened open(const std::string& path, bool readOnly, std::string& error) override {
    return load(path, readOnly, false, error);
  }
  // create ignores read-only and always makes a new workbook saved at `path`.
  Opened create(const std::string& path, std::string& error) override { return load(path, false, true, error); }

  ORVANE_UNO_CALLS bool renameFirstSheet(const std::string& name, std::string& error) override {
    auto guard = OfficeSession::instance().lock();
    if (!usable(error)) return false;
    try {
      // Only sheet_ is renamed, which is the first sheet chosen in load.
      Reference<css::container::XNamed>(sheet_, UNO_QUERY_THROW)->setName(ustr(name));
      return true;
    } catch (const DisposedException&) {
      return lost(error);
    } catch (const Exception& e) {
      error = describe("工作表无法改名", e);
    } catch (...) {
      error = "工作表无法改名";
    }
    return false;
  }

  // A non-null text pointer selects text, and in that case the number is ignored.
  bool storeText(int row, int column, const std::string& text, std::string& error) override {
    return store(row, column, &text, 0, error);
  }
  bool storeNumber(int row, int column, double value, std::string& error) override {
    return store(row, column, nullptr, value, error);
  }

  ORVANE_UNO_CALLS bool insertPicture(const std::string& imagePath, int row, int column, double width, double height,
                                      std::string& error) override {
    auto guard = OfficeSession::instance().lock();
    if (!usable(error)) return false;
    try {
      // Rows and columns are 1-based here, while the office counts from 0 and takes the column
      // first.
      Reference<css::table::XCell> cell = sheet_->getCellByPosition(column - 1, row - 1);
      Reference<css::graphic::XGraphicProvider> provider =
          css::graphic::GraphicProvider::create(OfficeSession::instance().context());
      Reference<css::graphic::XGraphic> graphic =
          provider->queryGraphic(properties({{"URL", Any(ustr(fileUrl(imagePath)))}}));
      // A file the graphic provider cannot read comes back as a null graphic rather than an
      // exception, so it gets its own message.
      if (!graphic.is()) {
        error = "图片无法读取:" + imagePath;
        return false;
      }
      Reference<css::lang::XMultiServiceFactory> factory(document_, UNO_QUERY_THROW);
      Reference<css::drawing::XShape> shape(
          factory->createInstance(OUString::createFromAscii("com.sun.star.drawing.GraphicObjectShape")),
          UNO_QUERY_THROW);
      Reference<css::beans::XPropertySet> shapeProps(shape, UNO_QUERY_THROW);
      shapeProps->setPropertyValue(OUString::createFromAscii("Graphic"), Any(graphic));
      // A negative width or height keeps the picture's own size in that dimension. For example,
      // width 72 points and height -1 gives a width of 2540 and the natural height.
      css::awt::Size size = ownSize(graphic);
      if (width >= 0) size.Width = hundredthsMm(width);
      if (height >= 0) size.Height = hundredthsMm(height);
      Reference<css::container::XIndexAccess> pages(
          Reference<css::drawing::XDrawPagesSupplier>(document_, UNO_QUERY_THROW)->getDrawPages(), UNO_QUERY_THROW);
      // The shape goes onto draw page 0 and is then anchored to the cell. Its position is set from
      // the cell's own position.
      Reference<css::drawing::XDrawPage>(pages->getByIndex(0), UNO_QUERY_THROW)->add(shape);
      shapeProps->setPropertyValue(OUString::createFromAscii("Anchor"), Any(cell));
      css::awt::Point corner;
      Reference<css::beans::XPropertySet>(cell, UNO_QUERY_THROW)->getPropertyValue(OUString::createFromAscii("Position")) >>=
          corner;
      // The inset is 2 points: lround(2 * 2540 / 72) = 71 hundredths of a millimetre, applied
      // right and down from the cell's corner.
      const sal_Int32 inset = hundredthsMm(2);
      shape->setPosition(css::awt::Point(corner.X + inset, corner.Y + inset));
      shape->setSize(size);
      return true;
    } catch (const DisposedException&) {
      return lost(error);
    } catch (const Exception& e) {
      error = describe("图片无法插入", e);
    } catch (...) {
      error = "图片无法插入";
    }
    return false;
  }

  // For example, 10 characters give 10 * 7 + 5 = 75 pixels, and 75 * 2540 / 96 = 1984.375, which
  // rounds to a width of 1984.
  ORVANE_UNO_CALLS bool setColumnWidth(int column, int characters, std::string& error) override {
    auto guard = OfficeSession::instance().lock();
    if (!usable(error)) return false;
    try {
      Reference<css::container::XIndexAccess> columns(
          Reference<css::table::XColumnRowRange>(sheet_, UNO_QUERY_THROW)->getColumns(), UNO_QUERY_THROW);
      Reference<css::beans::XPropertySet> props(columns->getByIndex(column - 1), UNO_QUERY_THROW);
      // A width of n characters is n widths of a digit of the standard font (7 pixels at
      // 96 dpi) plus 5 pixels of margin, as the spreadsheet formats count it.
      const double pixels = characters * 7.0 + 5.0;
      props->setPropertyValue(OUString::createFromAscii("Width"),
                              Any(static_cast<sal_Int32>(std::lround(pixels * 2540.0 / 96.0))));
      return true;
    } catch (const DisposedException&) {
      return lost(error);
    } catch (const Exception& e) {
      error = describe("列宽无法设置", e);
    } catch (...) {
      error = "列宽无法设置";
    }
    return false;
  }

  ORVANE_UNO_CALLS bool merge(int firstRow, int firstColumn, int lastRow, int lastColumn, std::string& error) override {
    auto guard = OfficeSession::instance().lock();
    if (!usable(error)) return false;
    try {
      Reference<css::table::XCellRange> range =
          sheet_->getCellRangeByPosition(firstColumn - 1, firstRow - 1, lastColumn - 1, lastRow - 1);
      // The cached blocks are dropped so that later reads fetch the merged cells anew. The
      // used-area size is kept.
      Reference<css::util::XMergeable>(range, UNO_QUERY_THROW)->merge(true);
      blocks_.clear();
      return true;
    } catch (const DisposedException&) {
      return lost(error);
    } catch (const Exception& e) {
      error = describe("单元格无法合并", e);
    } catch (...) {
      error = "单元格无法合并";
    }
    return false;
  }

  // The value is reset first, so every failed or out-of-range read leaves an empty cell. A
  // position below 1 or outside the used area is not an error and returns true with that empty
  // cell.
  ORVANE_UNO_CALLS bool read(int row, int column, CellValue& value, std::string& error) override {
    value = CellValue{};
    auto guard = OfficeSession::instance().lock();
    if (!usable(error)) return false;
    if (row < 1 || column < 1) return true;
    try {
      // The used area is measured lazily, on the first read after opening or after any store.
      if (usedRows_ < 0) measureUsedArea();
      if (row > usedRows_ || column > usedColumns_) return true;
      const Block& block = blockFor(row - 1);
      // For example, with 20 used columns a block holds 3276 rows. Row 7000 is row0 6999 in the
      // block starting at 6552, so the index is (6999 - 6552) * 20 + column - 1.
      value = block.cells[static_cast<std::size_t>(row - 1 - block.firstRow) * static_cast<std::size_t>(usedColumns_) +
                          static_cast<std::size_t>(column - 1)];
      return true;
    } catch (const DisposedException&) {
      return lost(error);
    } catch (const Exception& e) {
      error = describe("单元格无法读取", e);
    } catch (...) {
      error = "单元格无法读取";
    }
    return false;
  }

  int lastUsedRow(std::string& error) override { return usedArea(false, error); }
  int lastUsedColumn(std::string& error) override { return usedArea(true, error); }

  // Returns -1 with `error` set on failure and 0 for an empty sheet.
  ORVANE_UNO_CALLS int usedArea(bool columns, std::string& error) {
    auto guard = OfficeSession::instance().lock();
    if (!usable(error)) return -1;
    try {
      if (usedRows_ < 0) measureUsedArea();
      return columns ? usedColumns_ : usedRows_;
    } catch (const DisposedException&) {
      // lost() also forgets the document and the dead office; only its return value is dropped
      // here, in favour of -1.
      lost(error);
    } catch (const Exception& e) {
      error = describe("工作表无法读取", e);
    } catch (...) {
      error = "工作表无法读取";
    }
    return -1;
  }

  ORVANE_UNO_CALLS bool exportPdf(const std::string& pdfPath, int firstPage, int lastPage, std::string& error) override {
    auto guard = OfficeSession::instance().lock();
    if (!usable(error)) return false;
    try {
      // Only the first worksheet, only the pages asked for, and pictures as they are: no JPEG
      // recompression and no reduced resolution, so barcodes stay sharp.
      const OUString pages = ustr(std::to_string(firstPage) + "-" + std::to_string(lastPage));
      // Selection limits the export to sheet_, even when the workbook has other sheets.
      Sequence<css::beans::PropertyValue> filterData = properties({{"Selection", Any(sheet_)},
                                                                    {"PageRange", Any(pages)},
                                                                    {"UseLosslessCompression", Any(true)},
                                                                    {"ReduceImageResolution", Any(false)},
                                                                    {"ExportNotes", Any(false)}});
      // storeToURL writes a copy, so the document keeps its own location and later saves still go
      // to path_.
      Reference<css::frame::XStorable>(document_, UNO_QUERY_THROW)
          ->storeToURL(ustr(fileUrl(pdfPath)), properties({{"FilterName", Any(OUString::createFromAscii("calc_pdf_Export"))},
                                                           {"FilterData", Any(filterData)}}));
      return true;
    } catch (const DisposedException&) {
      return lost(error);
    } catch (const Exception& e) {
      error = describe("PDF文件无法生成", e);
    } catch (...) {
      error = "PDF文件无法生成";
    }
    return false;
  }

  ORVANE_UNO_CALLS bool save(std::string& error) override {
    auto guard = OfficeSession::instance().lock();
    if (!usable(error)) return false;
    try {
      // In the format the file's name asks for, whatever the file held when it was opened
      // (a template copied under an export's name, say): a file named .xlsx that holds the
      // old binary format is refused by the spreadsheet applications.
      Reference<css::frame::XStorable> storable(document_, UNO_QUERY_THROW);
      // When the name has no workbook extension, store() writes back to the loaded location in
      // whatever format the document holds.
      if (const char* filter = filterFor(path_))
        storable->storeAsURL(ustr(fileUrl(path_)), properties({{"FilterName", Any(OUString::createFromAscii(filter))}}));
      else
        storable->store();
      return true;
    } catch (const DisposedException&) {
      return lost(error);
    } catch (const Exception& e) {
      error = describe("文件无法保存", e);
    } catch (...) {
      error = "文件无法保存";
    }
    return false;
  }

  ORVANE_UNO_CALLS void close() override {
    auto guard = OfficeSession::instance().lock();
    // A document from an earlier office generation belongs to a process that is gone, so it is
    // only forgotten, not closed. If close(true) throws, dispose() is tried, and forget() always
    // runs.
    if (document_.is() && generation_ == OfficeSession::instance().generation()) {
      try {
        Reference<css::util::XCloseable>(document_, UNO_QUERY_THROW)->close(true);
      } catch (const Exception&) {
        try {
          Reference<css::lang::XComponent>(document_, UNO_QUERY_THROW)->dispose();
        } catch (const Exception&) {
        }
      }
    }
    forget();
  }

 private:
  // Opens or creates; starts the office when needed, and once more when the office is found
  // dead on the way (killed or crashed since the last use).
  ORVANE_UNO_CALLS Opened load(const std::string& path, bool readOnly, bool createNew, std::string& error) {
    OfficeSession& session = OfficeSession::instance();
    // The lock is held for the whole load, including an office restart, so no other call sees a
    // half-opened document.
    auto guard = session.lock();
    // Any previous document is closed first, so one object holds at most one document.
    closeQuietly();
    // The second attempt is reached only after the first attempt found the office dead. Every
    // other failure returns from inside the loop.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!session.ensureRunning(error)) return Opened::NoOffice;
      try {
        Reference<css::frame::XComponentLoader> loader(session.desktop(), UNO_QUERY_THROW);
        const OUString url = ustr(fileUrl(path));
        Reference<css::lang::XComponent> component;
        if (createNew) {
          // A new document comes from the calc factory, hidden, and is saved at `path` further
          // down.
          component = loader->loadComponentFromURL(OUString::createFromAscii("private:factory/scalc"),
                                                   OUString::createFromAscii("_blank"), 0,
                                                   properties({{"Hidden", Any(true)}}));
        } else {
          // Macros are never run while a file opens.
          component = loader->loadComponentFromURL(
              url, OUString::createFromAscii("_blank"), 0,
              properties({{"Hidden", Any(true)},
                          {"ReadOnly", Any(readOnly)},
                          {"MacroExecutionMode", Any(css::document::MacroExecMode::NEVER_EXECUTE)}}));
        }
        // The loaded component may not be a spreadsheet document. It is then closed and reported
        // as unopenable.
        document_.set(component, UNO_QUERY);
        if (!document_.is()) {
          if (component.is()) Reference<css::util::XCloseable>(component, UNO_QUERY_THROW)->close(true);
          error = "文件:\"" + path + "\"\r\n无法打开。";
          return Opened::Failed;
        }
        // The generation lets usable() detect an office restarted after this open.
        generation_ = session.generation();
        path_ = path;
        if (createNew) {
          const char* filter = filterFor(path);
          // A new file is saved at once in the format its name asks for, falling back to the
          // binary .xls filter. From then on it exists at `path` with that format.
          Reference<css::frame::XStorable>(document_, UNO_QUERY_THROW)
              ->storeAsURL(url, properties({{"FilterName", Any(OUString::createFromAscii(filter ? filter : "MS Excel 97"))}}));
        }
        // sheet_ is always the sheet at index 0; every other operation works on it.
        Reference<css::container::XIndexAccess> sheets(document_->getSheets(), UNO_QUERY_THROW);
        sheet_.set(sheets->getByIndex(0), UNO_QUERY_THROW);
        css::util::Date date;
        // The document's null date travels with DateTime cells from fetch, so callers can turn
        // serial numbers into dates.
        if (Reference<css::beans::XPropertySet>(document_, UNO_QUERY_THROW)
                ->getPropertyValue(OUString::createFromAscii("NullDate")) >>= date)
          nullDate_ = NullDate{date.Year, date.Month, date.Day};
        return Opened::Yes;
      } catch (const DisposedException&) {
        // The office died since its last use: once more with a new one.
        forget();
        session.forgetDeadOffice();
        error = kOfficeLostText;
      } catch (const css::uno::RuntimeException& e) {
        // A broken connection may show as another runtime error; the process tells.
        if (!session.officeEnded()) {
          closeQuietly();
          error = describe(createNew ? "文件无法创建" : "文件无法打开", e);
          return Opened::Failed;
        }
        forget();
        session.forgetDeadOffice();
        error = kOfficeLostText;
      } catch (const Exception& e) {
        closeQuietly();
        error = describe(createNew ? "文件无法创建" : "文件无法打开", e);
        return Opened::Failed;
      } catch (...) {
        closeQuietly();
        error = "文件无法打开";
        return Opened::Failed;
      }
    }
    // This is reached only when both attempts found a dead office, and `error` then holds the
    // lost-office message.
    return Opened::Failed;
  }

  ORVANE_UNO_CALLS bool store(int row, int column, const std::string* text, double number, std::string& error) {
    auto guard = OfficeSession::instance().lock();
    if (!usable(error)) return false;
    try {
      // Positions are 1-based as in the other methods; cells outside the sheet throw and give the
      // write message.
      Reference<css::table::XCell> cell = sheet_->getCellByPosition(column - 1, row - 1);
      // Text goes in as text: "00123" stays "00123" and no formula is made.
      if (text)
        Reference<css::text::XText>(cell, UNO_QUERY_THROW)->setString(ustr(*text));
      else
        cell->setValue(number);
      // A store can enlarge the used area, so both the blocks and the measurement are invalidated.
      blocks_.clear();
      usedRows_ = -1;
      return true;
    } catch (const DisposedException&) {
      return lost(error);
    } catch (const Exception& e) {
      error = describe("单元格无法写入", e);
    } catch (...) {
      error = "单元格无法写入";
    }
    return false;
  }

  // With the lock held: a document open in the office that is running now.
  bool usable(std::string& error) {
    if (!document_.is()) {
      error = kNotOpenText;
      return false;
    }
    if (generation_ != OfficeSession::instance().generation() || !OfficeSession::instance().desktop().is()) {
      forget();
      error = kOfficeLostText;
      return false;
    }
    return true;
  }

  // Always returns false, so that catch blocks can return it directly.
  bool lost(std::string& error) {
    forget();
    OfficeSession::instance().forgetDeadOffice();
    error = kOfficeLostText;
    return false;
  }

  // References are released without closing anything. Format types are cleared because their keys
  // belong to this document's format table.
  void forget() {
    sheet_.clear();
    document_.clear();
    blocks_.clear();
    formatTypes_.clear();
    usedRows_ = -1;
    usedColumns_ = 0;
  }

  // Unlike close(), this swallows every exception and tries no dispose() fallback.
  ORVANE_UNO_CALLS void closeQuietly() {
    if (document_.is() && generation_ == OfficeSession::instance().generation()) {
      try {
        Reference<css::util::XCloseable>(document_, UNO_QUERY_THROW)->close(true);
      } catch (...) {
      }
    }
    forget();
  }

  // A picture without a resolution falls back to its pixels at 96 dpi. For example, 192 by 96
  // pixels gives 5080 by 2540.
  ORVANE_UNO_CALLS css::awt::Size ownSize(const Reference<css::graphic::XGraphic>& graphic) {
    Reference<css::beans::XPropertySet> props(graphic, UNO_QUERY_THROW);
    css::awt::Size size;
    props->getPropertyValue(OUString::createFromAscii("Size100thMM")) >>= size;
    if (size.Width <= 0 || size.Height <= 0) {
      // A picture without a resolution: its pixels at 96 dpi.
      css::awt::Size pixels;
      props->getPropertyValue(OUString::createFromAscii("SizePixel")) >>= pixels;
      size = css::awt::Size(pixels.Width * 2540 / 96, pixels.Height * 2540 / 96);
    }
    return size;
  }

  // The last used row and column of the worksheet (0 and 0 when it holds nothing).
  ORVANE_UNO_CALLS void measureUsedArea() {
    // gotoEndOfUsedArea(false) moves the cursor to the last used cell without extending it. The
    // 0-based end address plus one gives counts: a last cell at C5 gives 5 rows and 3 columns.
    Reference<css::sheet::XSheetCellCursor> cursor = sheet_->createCursor();
    Reference<css::sheet::XUsedAreaCursor>(cursor, UNO_QUERY_THROW)->gotoEndOfUsedArea(false);
    const css::table::CellRangeAddress end =
        Reference<css::sheet::XCellRangeAddressable>(cursor, UNO_QUERY_THROW)->getRangeAddress();
    usedRows_ = end.EndRow + 1;
    usedColumns_ = end.EndColumn + 1;
    // An empty worksheet still puts the cursor on A1.
    if (usedRows_ == 1 && usedColumns_ == 1 &&
        sheet_->getCellByPosition(0, 0)->getType() == css::table::CellContentType_EMPTY) {
      usedRows_ = 0;
      usedColumns_ = 0;
    }
    // Blocks depend on usedColumns_, so any measurement discards them.
    blocks_.clear();
  }

  // Requires 0 <= row0 < usedRows_, which read() ensures. Rows per block is 65536 divided by the
  // column count, but at least 1, and blocks start at multiples of it. For example, 20 columns
  // give 3276 rows, so row0 7000 lands in the block starting at 6552.
  const Block& blockFor(int row0) {
    for (const Block& b : blocks_)
      if (row0 >= b.firstRow && row0 < b.firstRow + b.rows) return b;
    const int rowsPerBlock =
        std::max(1, static_cast<int>(kBlockCells / static_cast<std::size_t>(std::max(1, usedColumns_))));
    const int first = row0 / rowsPerBlock * rowsPerBlock;
    // The oldest fetched block is evicted, even if it was used most recently.
    if (blocks_.size() >= kBlocksKept) blocks_.pop_front();
    // The last block of the sheet is shorter when the used area ends inside it.
    blocks_.push_back(fetch(first, std::min(rowsPerBlock, usedRows_ - first)));
    return blocks_.back();
  }

  // One block of rows in three calls: the values, the ranges of cells formatted as dates or
  // booleans, and the cells holding errors.
  ORVANE_UNO_CALLS Block fetch(int firstRow, int rows) {
    Block block;
    block.firstRow = firstRow;
    block.rows = rows;
    const std::size_t columns = static_cast<std::size_t>(usedColumns_);
    block.cells.resize(static_cast<std::size_t>(rows) * columns);
    Reference<css::table::XCellRange> range =
        sheet_->getCellRangeByPosition(0, firstRow, usedColumns_ - 1, firstRow + rows - 1);

    const Sequence<Sequence<Any>> data = Reference<css::sheet::XCellRangeData>(range, UNO_QUERY_THROW)->getDataArray();
    // Both loops are bounded by the returned data and by the block, so a shorter array leaves the
    // remaining cells empty.
    for (sal_Int32 r = 0; r < data.getLength() && r < rows; ++r) {
      const Sequence<Any>& line = data[r];
      for (sal_Int32 c = 0; c < line.getLength() && static_cast<std::size_t>(c) < columns; ++c) {
        CellValue& cell = block.cells[static_cast<std::size_t>(r) * columns + static_cast<std::size_t>(c)];
        double number = 0;
        OUString text;
        // Numbers are tested first; an empty string is left as an Empty cell rather than empty
        // Text.
        if (line[c] >>= number) {
          cell.kind = CellValue::Kind::Number;
          cell.number = number;
        } else if ((line[c] >>= text) && !text.isEmpty()) {
          cell.kind = CellValue::Kind::Text;
          cell.text = utf8(text);
        }
      }
    }

    Reference<css::util::XNumberFormats> formats =
        Reference<css::util::XNumberFormatsSupplier>(document_, UNO_QUERY_THROW)->getNumberFormats();
    Reference<css::container::XIndexAccess> formatRanges(
        Reference<css::sheet::XCellFormatRangesSupplier>(range, UNO_QUERY_THROW)->getCellFormatRanges(),
        UNO_QUERY_THROW);
    // Format ranges split the block into areas of uniform format. Only date, time or logical
    // formats change cells.
    for (sal_Int32 i = 0; i < formatRanges->getCount(); ++i) {
      Reference<css::beans::XPropertySet> props(formatRanges->getByIndex(i), UNO_QUERY_THROW);
      sal_Int32 key = 0;
      props->getPropertyValue(OUString::createFromAscii("NumberFormat")) >>= key;
      const sal_Int16 type = formatType(formats, key);
      const bool date = (type & (css::util::NumberFormat::DATE | css::util::NumberFormat::TIME)) != 0;
      const bool logical = (type & css::util::NumberFormat::LOGICAL) != 0;
      if (!date && !logical) continue;
      const css::table::CellRangeAddress a =
          Reference<css::sheet::XCellRangeAddressable>(props, UNO_QUERY_THROW)->getRangeAddress();
      // Each range is clipped to the block's rows and the used columns before indexing.
      for (sal_Int32 r = std::max(a.StartRow, firstRow); r <= std::min(a.EndRow, firstRow + rows - 1); ++r) {
        for (sal_Int32 c = a.StartColumn; c <= std::min(a.EndColumn, usedColumns_ - 1); ++c) {
          CellValue& cell = block.cells[static_cast<std::size_t>(r - firstRow) * columns + static_cast<std::size_t>(c)];
          // Only numbers are reinterpreted, so text in a date-formatted cell stays text.
          if (cell.kind != CellValue::Kind::Number) continue;
          if (date) {
            cell.kind = CellValue::Kind::DateTime;
            cell.nullDate = nullDate_;
          } else {
            cell.kind = CellValue::Kind::Boolean;
            // Any nonzero value is true, and the number is normalised to 1 or 0.
            cell.boolean = cell.number != 0;
            cell.number = cell.boolean ? 1 : 0;
          }
        }
      }
    }

    // Cells whose formula gives an error replace whatever value was read. Their shown text is
    // fetched one cell at a time.
    Reference<css::sheet::XSheetCellRanges> errors =
        Reference<css::sheet::XCellRangesQuery>(range, UNO_QUERY_THROW)
            ->queryFormulaCells(css::sheet::FormulaResult::ERROR);
    const Sequence<css::table::CellRangeAddress> errorRanges = errors->getRangeAddresses();
    for (const css::table::CellRangeAddress& a : errorRanges) {
      for (sal_Int32 r = a.StartRow; r <= a.EndRow; ++r) {
        for (sal_Int32 c = a.StartColumn; c <= a.EndColumn; ++c) {
          // Error ranges are clipped cell by cell to the block and the used columns.
          if (r < firstRow || r >= firstRow + rows || c >= usedColumns_) continue;
          CellValue& cell = block.cells[static_cast<std::size_t>(r - firstRow) * columns + static_cast<std::size_t>(c)];
          cell = CellValue{};
          cell.kind = CellValue::Kind::Error;
          cell.text = utf8(Reference<css::text::XText>(sheet_->getCellByPosition(c, r), UNO_QUERY_THROW)->getString());
        }
      }
    }
    return block;
  }

  // An unknown key yields type 0, which the caller treats as neither date nor logical. The result
  // is cached per key until forget().
  ORVANE_UNO_CALLS sal_Int16 formatType(const Reference<css::util::XNumberFormats>& formats, sal_Int32 key) {
    if (auto it = formatTypes_.find(key); it != formatTypes_.end()) return it->second;
    sal_Int16 type = 0;
    Reference<css::beans::XPropertySet> props = formats->getByKey(key);
    if (props.is()) props->getPropertyValue(OUString::createFromAscii("Type")) >>= type;
    formatTypes_[key] = type;
    return type;
  }

  Reference<css::sheet::XSpreadsheetDocument> document_;
  Reference<css::sheet::XSpreadsheet> sheet_;
  std::string path_;
  unsigned generation_ = 0;
  NullDate nullDate_{};
  // Also reset by forget(), so the first read after opening measures.
  int usedRows_ = -1;  // -1: not measured since the last change
  int usedColumns_ = 0;
  std::deque<Block> blocks_;
  std::map<sal_Int32, sal_Int16> formatTypes_;
};

// Every call is forwarded to the process-wide OfficeSession. Each new document is independent but
// shares that session and its lock.
class UnoModule final : public Module {
 public:
  std::unique_ptr<Document> newDocument() override { return std::make_unique<UnoDocument>(); }
  long officeProcessId() override { return OfficeSession::instance().processId(); }
  std::string startProblem() override { return OfficeSession::instance().startProblem(); }
  void shutdown() override { OfficeSession::instance().shutdown(); }
};

}  // namespace
}  // namespace orvane::print::office

extern "C" __attribute__((visibility("default"))) orvane::print::office::Module* orvane_office_module(int version) {
  // A caller built for another module version gets null instead of a mismatched interface. Every
  // matching call returns the same static module.
  if (version != orvane::print::office::kModuleVersion) return nullptr;
  static orvane::print::office::UnoModule module;
  return &module;
}
