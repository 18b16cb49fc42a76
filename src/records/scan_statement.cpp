/*
 * Builds the OP 4 envelope for one checkpoint scan. The scan's language byte picks the procedure
 * and decides which place and message pair is sent. Every typed field is quoted and the numbers
 * are written bare, and the call is wrapped in the login's envelope with the scan's id.
 * buildScanStatement copies the scan out of the tables under their lock, then builds from that
 * copy.
 */
#include "records/scan_statement.h"

#include "platform/auto_reset_event.h"
#include "records/sql_text.h"
#include "server/envelope.h"
#include "util/gbk_bytes.h"

namespace orvane::records {
namespace {

// Passes the array's declared size along with it, so util::fieldText knows where the field ends.
template <std::size_t N>
std::string_view text(const char (&field)[N]) {
  return util::fieldText(field, N);
}

}  // namespace

std::string scanStatement(const StatementContext& context, const store::CheckpointScan& scan) {
  // The language byte indexes this array: 0 uses scan_add and sends only the Chinese pair, 1 uses
  // en_scan_add and sends only the English pair, 2 uses scan_all and sends both.
  static constexpr std::string_view kProcedures[] = {"scan_add", "en_scan_add", "scan_all"};
  // No procedure exists beyond index 2; the empty result is what makes buildScanStatement return
  // nullopt.
  if (scan.language > 2) return {};
  const bool chinese = scan.language != 1;
  const bool english = scan.language != 0;

  // Every text goes through the quote doubling, the business date and the signing time too:
  // they are typed by the clerk, and a quote in them must not end the literal early.
  std::string data = "{?=CALL tarvo.dbo.cp_check_detail_";
  data += kProcedures[scan.language];
  data += "_ec(?,?,?,?,?,?,?,?,?,?,?,?,?,?,0,";
  appendQuoted(data, text(scan.num));
  data += ',';
  appendQuoted(data, context.session.station.code);
  data += ',';
  appendQuoted(data, text(scan.nextStation));
  // The kind, and later the position and exception code, are integers and go unquoted.
  data += ',' + std::to_string(scan.kind) + ',';
  appendQuoted(data, text(scan.signTime));
  data += ',';
  appendQuoted(data, text(scan.bizDate));
  data += ',';
  if (chinese) {
    appendQuoted(data, text(scan.placeCn));
    data += ',';
    appendQuoted(data, text(scan.messageCn));
    data += ',';
  }
  if (english) {
    appendQuoted(data, text(scan.placeEn));
    data += ',';
    appendQuoted(data, text(scan.messageEn));
    data += ',';
  }
  data += "'*A\aB\aC\aD\a',";
  appendQuoted(data, text(scan.courierOrSigner));
  data += ',' + std::to_string(scan.position) + ',' + std::to_string(scan.exceptionCode) + ")}\a";
  return server::formatEnvelope(context.envelope, 1, 4, scan.id, 1, data);
}

std::optional<std::string> buildScanStatement(const StatementContext& context, store::Tables& tables,
                                              std::int32_t id) {
  std::optional<store::CheckpointScan> scan;
  {
    platform::EventGuard guard(tables.lock);
    // The scan is copied by value, so the stored record may change once the guard's block ends.
    if (const store::CheckpointScan* stored = tables.checks.byId(id)) scan = *stored;
  }
  if (!scan) return std::nullopt;
  std::string statement = scanStatement(context, *scan);
  if (statement.empty()) return std::nullopt;
  return statement;
}

}  // namespace orvane::records
