/*
 * Builds a printable consignment from the fields of one server record. printConsignmentOf fills a
 * fresh ShipmentRecord with clamped integers, decimals, the business date, the kind name and
 * bounded GBK texts. fetchPrintConsignment runs fetchServerRecord and either converts the fields
 * or returns the outcome's message. serverRecordFetch wraps these in a callback that reads the
 * login, gateway, settings and base data anew on each call.
 */
#include "records/print_consignment.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

#include "app/application.h"
#include "store/records.h"
#include "util/utf.h"

namespace orvane::records {
namespace {

using store::ShipmentRecord;

// Saturates instead of wrapping: an ITEMTYPE of 300 becomes 255, and -5 becomes 0.
template <class T>
T clampTo(std::int64_t v) {
  return static_cast<T>(std::clamp<std::int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// from_chars leaves v unchanged when there is no number, so text like "ab" yields 0, while "12a"
// yields 12.
int leadingInt(std::string_view text) {
  int v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// "YYYY-MM-DD..." (year, month and day at bytes 0, 5 and 8); a value out of range stays 0.
void setBusinessDate(ShipmentRecord& r, std::string_view date) {
  // Text shorter than 10 bytes leaves the date fields as they were.
  if (date.size() < 10) return;
  const int year = leadingInt(date.substr(0, 4));
  const int month = leadingInt(date.substr(5, 2));
  const int day = leadingInt(date.substr(8, 2));
  // If any part is out of range, all three fields stay unset. For example, month 13 also discards
  // a valid year and day.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return;
  r.DATE_YEAR = static_cast<std::uint16_t>(year);
  r.DATE_MONTH = static_cast<std::uint8_t>(month);
  r.DATE_DAY = static_cast<std::uint8_t>(day);
}

}  // namespace

print::PrintConsignment printConsignmentOf(const ServerRecordFields& f, const server::BaseData* baseData) {
  print::PrintConsignment out;
  out.fromServer = true;
  ShipmentRecord& r = out.record;
  // Id 0 means the record has no local row.
  r.id = 0;

  r.ITEMTYPE = clampTo<std::uint8_t>(f.integer("ITEMTYPE"));
  r.LANGUAGE = clampTo<std::uint8_t>(f.integer("LANGUAGE"));
  r.PAYWAY = clampTo<std::uint8_t>(f.integer("PAYWAY"));
  r.QUANTITY = clampTo<std::int32_t>(f.integer("QUANTITY"));
  r.GPRICE = clampTo<std::int32_t>(f.integer("GPRICE"));
  r.DVALUE = clampTo<std::int32_t>(f.integer("DVALUE"));
  r.IVALUE = clampTo<std::int32_t>(f.integer("IVALUE"));
  r.ITEM = clampTo<std::int32_t>(f.integer("ITEM"));
  r.IRESERVE = clampTo<std::int32_t>(f.integer("IRESERVE"));

  // The server's waybill shows what the customer is billed for.
  const double billed = f.decimal("WEIGHTB");
  // A billed weight of 0 or below, or a missing one, falls back to the weighed WEIGHT.
  r.WEIGHT = billed > 0 ? billed : f.decimal("WEIGHT");
  r.AMOUNT = f.decimal("AMOUNT");
  r.GOODST = f.decimal("GOODST");
  r.GOODSC = f.decimal("GOODSC");
  r.GCUSTOM = f.decimal("GCUSTOM");
  r.GCRATE = f.decimal("GCRATE");

  setBusinessDate(r, f.text("DATE"));

  const std::string_view kind = f.text("EMSKIND");
  // With no base data, or with a code the base data does not know, the code text itself is stored
  // as the kind.
  const server::ExpressKind* named = baseData ? baseData->kindByCode(kind) : nullptr;
  store::setText(r.EMSKIND, named ? std::string_view(named->name) : kind);

  // The macro stringizes the field name, so each tag string always matches the field it fills, and
  // sizeof gives that field's buffer size.
  struct TextTag {
    const char* tag;
    char* field;
    std::size_t size;
  };
#define ORVANE_TEXT(NAME) TextTag{#NAME, r.NAME, sizeof r.NAME}
  const TextTag texts[] = {
      ORVANE_TEXT(PAYDIR),   ORVANE_TEXT(ADDRFROM), ORVANE_TEXT(DES),       ORVANE_TEXT(MARK),
      ORVANE_TEXT(NUM),      ORVANE_TEXT(NO),       ORVANE_TEXT(RNO),       ORVANE_TEXT(CNO),
      ORVANE_TEXT(RNAME),    ORVANE_TEXT(RUNIT),    ORVANE_TEXT(RADDR),     ORVANE_TEXT(RPOST),
      ORVANE_TEXT(RPHONE),   ORVANE_TEXT(REMAIL),   ORVANE_TEXT(RSMS),      ORVANE_TEXT(RCOUNTRY),
      ORVANE_TEXT(RPROVINCE), ORVANE_TEXT(RCITY),   ORVANE_TEXT(SNAME),     ORVANE_TEXT(SUNIT),
      ORVANE_TEXT(SADDR),    ORVANE_TEXT(SPOST),    ORVANE_TEXT(SPHONE),    ORVANE_TEXT(SEMAIL),
      ORVANE_TEXT(SSMS),     ORVANE_TEXT(SCOUNTRY), ORVANE_TEXT(SPROVINCE), ORVANE_TEXT(SCITY),
      ORVANE_TEXT(DEPART),   ORVANE_TEXT(GOODS),    ORVANE_TEXT(PACK),      ORVANE_TEXT(TRANSNOTE),
      ORVANE_TEXT(GOODSA),   ORVANE_TEXT(GCODEA),   ORVANE_TEXT(GCODEB),    ORVANE_TEXT(GCODEC),
      ORVANE_TEXT(MONEY),    ORVANE_TEXT(SIDCARD),  ORVANE_TEXT(RIDCARD),   ORVANE_TEXT(BY1),
      ORVANE_TEXT(BY2),      ORVANE_TEXT(BY3),      ORVANE_TEXT(BY4),       ORVANE_TEXT(BY5),
      ORVANE_TEXT(CRESERVE),
  };
#undef ORVANE_TEXT
  // Each copy is bounded by the field's own size.
  for (const TextTag& t : texts) util::copyGbkField(t.field, t.size, f.text(t.tag));
  return out;
}

std::optional<print::PrintConsignment> fetchPrintConsignment(const GatewayLink& link, std::int32_t id,
                                                             const server::BaseData* baseData, std::string& error) {
  ServerRecordFields fields;
  const QueryOutcome outcome = fetchServerRecord(link, id, fields);
  // On failure, the outcome's UTF-16 message is converted to UTF-8 for the caller.
  if (!outcome.ok()) {
    error = util::utf16ToUtf8(outcome.message);
    return std::nullopt;
  }
  // Cleared on success so that the caller never sees a message left over from an earlier call.
  error.clear();
  return printConsignmentOf(fields, baseData);
}

app::ServerRecordFetch serverRecordFetch(app::Application& application) {
  // The application is captured by reference and must outlive the returned callback. The login is
  // read on every call, so a login made after the callback was created still counts.
  return [&application](std::int32_t id, std::string& error) -> std::optional<print::PrintConsignment> {
    const auto login = application.session().currentLogin();
    if (!login->loggedIn()) {
      error = app::kNoServerFetchText;
      return std::nullopt;
    }
    GatewayLink link;
    link.endpoint = application.gateway().endpoint();
    link.envelope = server::envelopeContext(*login, application.settings().siteId,
                                            static_cast<std::uint32_t>(application.localeId()));
    link.deadline = application.gateway().deadlines().gateway;
    // The base data snapshot is held for the duration of the fetch. A null snapshot leaves kind
    // codes unconverted.
    const auto baseData = application.baseData().current();
    return fetchPrintConsignment(link, id, baseData.get(), error);
  };
}

}  // namespace orvane::records
