#pragma once
// The checkpoint scan form and the list of scans waiting to be sent, without their windows.
//
// The form keeps what its boxes show (UTF-16) and a copy of the scan it shows, never a pointer
// into the table. Saving runs every check first and writes nothing when one fails; it then
// takes the table lock once for the duplicate-number check and the write, so no other writer
// can slip a scan with the same number in between. A loaded scan that the upload removed
// meanwhile is reported, never written over another record.
//
// Messages may hold placeholders: "%s" (the courier or signer), "[下一站]" (the next station)
// and "[地点]" (the place of the same language). They are replaced as literal text in one pass,
// so a "%d" typed by the clerk stays as it is and a replacement value is never searched again.
#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/report_table.h"
#include "entry/fields.h"
#include "server/session.h"
#include "store/records.h"
#include "store/tables.h"

namespace orvane::records {

// ---- Texts ----------------------------------------------------------------------------------

inline constexpr std::u16string_view kScanNewTitle = u"检查点信息扫描";
inline constexpr std::u16string_view kScanListTitle = u"●检查点扫描记录列表";
inline constexpr std::u16string_view kDuplicateScanText = u"相同运单号的扫描记录已经存在。";
inline constexpr std::u16string_view kScanDateInvalidText = u"业务日期数据不合法。";
inline constexpr std::u16string_view kLoginFirstText = u"请先登入服务器。";
inline constexpr std::u16string_view kBeforeFlightText = u"〇位置在航班前";
inline constexpr std::u16string_view kAfterFlightText = u"●位置在航班后";
inline constexpr std::u16string_view kOfflineText = u"▼离线模式";
inline constexpr std::u16string_view kOnlineText = u"▼在线模式";
inline constexpr std::u16string_view kCourierLabel = u"派件人:";
inline constexpr std::u16string_view kSignerLabel = u"签收人:";

// The position byte of a scan after the flight; any other value means before it.
inline constexpr std::uint8_t kAfterFlight = '3';
inline constexpr std::uint8_t kBeforeFlight = 1;

// Scan kinds.
inline constexpr int kArrival = 0;
inline constexpr int kDeparture = 1;
inline constexpr int kDelivery = 2;
inline constexpr int kSigned = 3;
inline constexpr int kException = 4;
inline constexpr int kScanKindCount = 5;

// "中文", "英文", "双语": the message language of a scan.
std::span<const std::u16string_view> scanLanguageNames();
// The exception pick list; entry 0 "选择状态" is no exception, entry i is stored as i + 3.
std::span<const std::u16string_view> exceptionNames();

// ---- The form ------------------------------------------------------------------------------

enum class ScanBox : std::uint8_t { NextStation, Courier, BizDate, PlaceCn, MessageCn, PlaceEn, MessageEn, Num };
inline constexpr std::size_t kScanBoxCount = 8;

struct ScanValues {
  std::array<std::u16string, kScanBoxCount> text;
  int language = 0;
  int kind = kArrival;
  bool afterFlight = false;
  int exception = 0;  // index into exceptionNames()

  std::u16string& operator[](ScanBox box) { return text[static_cast<std::size_t>(box)]; }
  const std::u16string& operator[](ScanBox box) const { return text[static_cast<std::size_t>(box)]; }
};

struct ScanError {
  std::u16string text;
  std::u16string caption;
  std::optional<ScanBox> field;
  // The change is in the table but writing it back to disk failed: the clerk is told, the
  // change stands.
  bool changeMade = false;
};

// What an action changed, for the view (which redraws the whole small form).
struct ScanUpdate {
  std::optional<ScanBox> focus;
  std::optional<ScanError> error;
  // Notices to the list: (1, scan) after a save, (0, id) after a deletion.
  std::optional<store::CheckpointScan> savedScan;
  std::optional<std::int32_t> removedId;

  bool ok() const { return !error.has_value(); }
};

struct CheckpointContext {
  store::Tables& tables;
  const server::SessionStore& session;
  // Local time for the "时间" box; empty: the system clock.
  std::function<std::tm()> now;
};

class CheckpointForm {
 public:
  explicit CheckpointForm(CheckpointContext context);

  // ---- state for the view ----
  ScanValues& values() { return values_; }
  const ScanValues& values() const { return values_; }
  void setText(ScanBox box, std::u16string text) { values_[box] = std::move(text); }
  std::int32_t shownId() const { return id_; }
  // "检查点信息扫描", or "修改检查点信息:%d" for a loaded scan.
  std::u16string title() const;
  bool nextStationEditable() const { return values_.kind == kDeparture || values_.kind == kException; }
  bool courierLocked() const { return courierLocked_; }
  std::u16string_view lockMarker() const { return courierLocked_ ? u"◆" : u"◇"; }
  std::u16string_view courierLabel() const { return values_.kind == kSigned ? kSignerLabel : kCourierLabel; }
  bool positionShown() const { return values_.kind == kArrival || values_.kind == kDeparture; }
  bool exceptionShown() const { return values_.kind == kException; }
  std::u16string_view positionText() const { return values_.afterFlight ? kAfterFlightText : kBeforeFlightText; }
  entry::Rgb positionColour() const { return values_.afterFlight ? entry::kRed : entry::kGreen; }
  bool online() const { return online_; }
  std::u16string_view onlineText() const { return online_ ? kOnlineText : kOfflineText; }
  entry::Rgb onlineColour() const { return online_ ? entry::kGreen : entry::kRed; }

  // ---- actions ----
  // The kind's rules: next station, courier lock and label, position and exception shown,
  // focus. Every kind change empties the courier box.
  ScanUpdate selectKind(int kind);
  // Kinds 2 and 3 only: "◆" locked, "◇" editable.
  ScanUpdate toggleCourierLock();
  ScanUpdate togglePosition();
  // "时间:": the current time "%Y-%m-%d %H:%M".
  ScanUpdate stampTime();
  // "[默认运转信息]": places and messages from the login's station defaults.
  ScanUpdate fillStationDefaults();
  // "▼离线模式" / "▼在线模式": only while logged in.
  ScanUpdate toggleOnline();
  ScanUpdate resetForNew();
  // Shows stored scan `id`; an error (and an unchanged form) when it is not stored.
  ScanUpdate loadScan(std::int32_t id);
  ScanUpdate save();
  // Deletes the scan shown (the view asks entry::kDeleteQuestion first); nothing for a new one.
  ScanUpdate deleteShown();

 private:
  std::shared_ptr<const server::ServerSession> login() const;
  std::u16string stationCode() const;
  std::u16string currentTime() const;
  void applyKindRules();
  std::optional<ScanError> buildScan(store::CheckpointScan& scan) const;
  std::optional<ScanError> write(store::CheckpointScan& scan);

  CheckpointContext ctx_;
  std::int32_t id_ = -1;
  ScanValues values_;
  bool courierLocked_ = true;
  bool online_ = false;
};

// The message with its placeholders replaced, left to right in one pass: "%s" by `courier`,
// "[下一站]" by `nextStation`, "[地点]" by `place`. Everything else is copied as it is.
std::u16string fillMessage(std::u16string_view message, std::u16string_view courier, std::u16string_view nextStation,
                           std::u16string_view place);

// The local time as "%Y-%m-%d %H:%M" (locale-free).
std::u16string scanTimeText(const std::tm& local);

// ---- Upload results ------------------------------------------------------------------------

// The reason shown in the "下一站" cell of a scan the server did not take: "通讯错%d" below -8,
// "不存在" for -2, "已送达" for -3, else "错误[%d]".
std::u16string scanResultWord(int code);

// Removes a scan the server accepted (a code of 1 or above), under the table lock. The
// engine's result: 1, 0 when the scan is not stored (any more), negative when removed but not
// written back.
int acceptScan(store::Tables& tables, std::int32_t id);

// ---- The list ------------------------------------------------------------------------------

// The eighteen columns of the scan list (header, width).
std::vector<app::ReportColumn> scanColumns();
// Column of the reason of a refused upload.
inline constexpr int kNextStationColumn = 2;
// Column drawn centred.
inline constexpr int kKindColumn = 12;
// The cells of one stored scan: the first eleven columns filled, the last seven empty.
std::vector<std::u16string> scanCells(int number, const store::CheckpointScan& scan);
// "%s  共 %d 条记录" with the list title.
std::u16string scanListHeading(std::size_t rows);

// The rows of the scan list, one per stored scan, each carrying its scan id and whether the
// server refused it. The running numbers (column 0) are always 1 to n in some order: they
// identify a row even after the list component has sorted its copy of the rows.
class CheckpointList {
 public:
  struct Row {
    std::int32_t id = 0;
    int number = 0;  // the running number in column 0
    bool refused = false;
    std::vector<std::u16string> cells;
  };

  // Every stored scan in table order (under the table lock).
  void load(store::Tables& tables);
  // The notice (1, scan): rewrites the row of the id (clearing a refusal mark: it shows the
  // corrected scan now), or appends it with the next running number. Returns its row.
  std::size_t saved(const store::CheckpointScan& scan);
  // The notice (0, id), and an accepted upload: the row goes and every row is numbered again
  // in order. False when no row has the id.
  bool removed(std::int32_t id);
  // A result the server did not accept: the row is marked and shows scanResultWord(code) in
  // "下一站". False when no row has the id.
  bool refused(std::int32_t id, int code);
  // Takes the order of a sorted copy: `numbers` are the running numbers as the copy lists them.
  // Ignored unless they are exactly the numbers of the rows.
  void reorder(const std::vector<int>& numbers);

  const std::vector<Row>& rows() const { return rows_; }
  // The row of the id, or -1.
  int rowOf(std::int32_t id) const;
  // The row whose running number is `number`, or -1.
  int rowOfNumber(int number) const;
  app::ReportTable table() const;

 private:
  std::vector<Row> rows_;
};

}  // namespace orvane::records
