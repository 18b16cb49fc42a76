/*
 * Keeps the marketplace shipment queue, the records in `tables.xoo`, and the GBK channel map file
 * that links express kinds to marketplace logistics services. The usual order is: loadQueue copies
 * records into rows, queryTransferNumbers asks the company server for each row's tracking number
 * and marks the row, planConfirmations pairs the "ok" rows with a mapped service, and
 * runConfirmations confirms them with confirmShipment. Rows are only copies. Every table change
 * looks its record up again by id under `tables.lock` and holds the lock only for that change.
 */
#include "market/market_queue.h"

#include <algorithm>
#include <unordered_set>

#include "market/market_account.h"
#include "platform/auto_reset_event.h"
#include "records/sql_text.h"
#include "server/endpoints.h"
#include "server/envelope.h"
#include "server/gateway.h"
#include "util/encoding.h"
#include "util/file_io.h"
#include "util/gbk_text.h"
#include "util/numbers.h"
#include "util/utf.h"

namespace orvane::market {

namespace {

// Section markers and header texts are converted to GBK so they match, and are written as, the GBK
// file contents.
std::string gbkOf(std::u16string_view text) { return util::utf16ToGbk(text); }

// Commas are removed because a comma inside the code or name would split the saved line into more
// than four fields, and parseChannelMap would then drop that line.
std::string removeCommas(std::string_view text) {
  std::string out;
  for (const char c : text)
    if (c != ',') out += c;
  util::trimText(out);
  return out;
}

// Trims the text, then has records::cutText shorten anything over kChannelFieldLimit (63) bytes.
std::string field(std::string_view text) {
  std::string out(util::trimmedText(text));
  if (out.size() > kChannelFieldLimit) out = std::string(records::cutText(out, kChannelFieldLimit));
  return out;
}

}  // namespace

// ---- Channel map -----------------------------------------------------------------------------

std::vector<ChannelMapping> parseChannelMap(std::string_view text) {
  std::vector<ChannelMapping> out;
  const std::string begin = gbkOf(u"<发货渠道定义开始>");
  const std::string end = gbkOf(u"<发货渠道定义结束>");
  const std::size_t from = text.find(begin);
  // Text without the begin marker yields an empty map.
  if (from == std::string_view::npos) return out;
  std::string_view body = text.substr(from + begin.size());
  // When the end marker is missing, lines are read to the end of the text.
  if (const std::size_t to = body.find(end); to != std::string_view::npos) body = body.substr(0, to);
  while (!body.empty()) {
    // With CRLF endings the "\n" left after "\r" produces an empty line. For "a,b,c,d\r\nx", the
    // lines are "a,b,c,d", then "" (one part, skipped), then "x".
    const std::size_t eol = body.find_first_of("\r\n");
    const std::string_view line = body.substr(0, eol);
    body = eol == std::string_view::npos ? std::string_view{} : body.substr(eol + 1);
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = line.find(',', start);
      // Empty fields are kept as parts. "a,,c,d" gives four parts and a mapping whose second field
      // is empty.
      parts.push_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    // Any line that does not have exactly four comma-separated parts is ignored.
    if (parts.size() != 4) continue;
    out.push_back({field(parts[0]), field(parts[1]), field(parts[2]), field(parts[3])});
  }
  return out;
}

std::string channelMapText(const std::vector<ChannelMapping>& mappings) {
  std::string text = gbkOf(
      u"#----------------------------------#\r\n#  电商发货渠道与快递类别关联定义  #\r\n"
      u"#----------------------------------#\r\n\r\n格式：平台名称,关联快递类别,API代码,渠道名称\r\n\r\n"
      u"<发货渠道定义开始>\r\n");
  const std::string end = gbkOf(u"<发货渠道定义结束>\r\n");
  for (const ChannelMapping& m : mappings) {
    const std::string line = m.platform + "," + m.expressKind + "," + m.apiCode + "," + m.channelName + "\r\n";
    // Room for the end marker is counted in advance, so the text always ends with it and stays
    // within kChannelFileLimit. The first mapping that does not fit drops it and every mapping
    // after it.
    if (text.size() + line.size() + end.size() > kChannelFileLimit) break;
    text += line;
  }
  text += end;
  return text;
}

std::vector<ChannelMapping> readChannelMap(const std::string& home) {
  std::string text;
  const std::string path = util::homeFile(home, kChannelFileName);
  // What the writer may have written is read back whole; a larger file is none of ours.
  if (util::fileSize(path) > static_cast<long long>(kChannelFileLimit)) return {};
  if (util::readFileBytes(path, kChannelFileLimit, text) != util::ReadOutcome::Read) return {};
  return parseChannelMap(text);
}

bool writeChannelMap(const std::string& home, const std::vector<ChannelMapping>& mappings) {
  return util::replaceFile(util::homeFile(home, kChannelFileName), channelMapText(mappings));
}

std::u16string channelEditText(ChannelEdit edit) {
  switch (edit) {
    case ChannelEdit::NoKind: return u"请选择“关联快递类别”！";
    case ChannelEdit::NoCode: return u"代码空！";
    case ChannelEdit::NoName: return u"名称空！";
    case ChannelEdit::Duplicate: return u"定义重复！";
    case ChannelEdit::Added: break;
  }
  return {};
}

ChannelEdit addChannel(std::vector<ChannelMapping>& mappings, std::string_view kind, std::string_view code,
                       std::string_view name) {
  // Only the kind keeps its commas. Code and name lose theirs so the saved line keeps exactly four
  // fields.
  const std::string k = field(util::trimmedText(kind));
  const std::string c = field(removeCommas(code));
  const std::string n = field(removeCommas(name));
  if (k.empty()) return ChannelEdit::NoKind;
  if (c.empty()) return ChannelEdit::NoCode;
  if (n.empty()) return ChannelEdit::NoName;
  // A duplicate is judged on kind and code alone. The same pair with a different name is refused.
  for (const ChannelMapping& m : mappings)
    if (m.expressKind == k && m.apiCode == c) return ChannelEdit::Duplicate;
  // The platform field is always kMarketKindAliExpress, whatever the caller passes.
  mappings.push_back({std::string(kMarketKindAliExpress), k, c, n});
  return ChannelEdit::Added;
}

bool kindMatches(std::string_view mapped, std::string_view kind, const server::BaseData* baseData) {
  if (mapped.empty() || kind.empty()) return false;
  if (mapped == kind) return true;
  if (!baseData) return false;
  // The kind is looked up by name first, then by code. Example: the map holds code "E1" and the
  // queue holds the name of the kind whose code is "E1", so they match. Without baseData only
  // equal texts match.
  const server::ExpressKind* k = baseData->kindByName(kind);
  if (!k) k = baseData->kindByCode(kind);
  return k && (k->code == mapped || k->name == mapped);
}

const ChannelMapping* channelForKind(const std::vector<ChannelMapping>& mappings, std::string_view kind,
                                     const server::BaseData* baseData) {
  // Map order decides: the first mapping whose kind matches wins.
  for (const ChannelMapping& m : mappings)
    if (kindMatches(m.expressKind, kind, baseData)) return &m;
  return nullptr;
}

// ---- Queue -----------------------------------------------------------------------------------

std::vector<QueueRow> loadQueue(store::Tables& tables, const std::vector<MarketAccount>* accounts,
                                std::int32_t accountFilter, int* removed) {
  std::vector<QueueRow> rows;
  // One lock covers both the removal and the copying, so the rows reflect the table after the
  // removal.
  platform::EventGuard guard(tables.lock);
  if (accounts) {
    std::unordered_set<std::int32_t> known;
    for (const MarketAccount& a : *accounts) known.insert(a.iID);
    std::vector<std::int32_t> unknown;
    // Ids are collected first and removed in a single removeIds call after the scan. A negative
    // count from removeIds is reported as its magnitude.
    for (int i = 0; i < tables.xoo.count(); ++i) {
      const store::XooRecord* r = tables.xoo.at(i);
      if (r && !known.contains(r->account)) unknown.push_back(r->id);
    }
    const int n = unknown.empty() ? 0 : tables.xoo.removeIds(unknown);
    if (removed) *removed = n < 0 ? -n : n;
  } else if (removed) {
    *removed = 0;
  }
  for (int i = 0; i < tables.xoo.count(); ++i) {
    const store::XooRecord* r = tables.xoo.at(i);
    // An accountFilter of 0 or below keeps every record.
    if (!r || (accountFilter > 0 && r->account != accountFilter)) continue;
    QueueRow row;
    row.record = *r;
    rows.push_back(row);
  }
  return rows;
}

std::int32_t queueRecord(store::Tables& tables, store::XooRecord record) {
  platform::EventGuard guard(tables.lock);
  return tables.xoo.append(record) != 0 ? record.id : 0;
}

int removeQueued(store::Tables& tables, const std::vector<std::int32_t>& ids) {
  if (ids.empty()) return 0;
  platform::EventGuard guard(tables.lock);
  const int n = tables.xoo.removeIds(ids);
  return n < 0 ? -n : n;
}

// ---- Step 1 ----------------------------------------------------------------------------------

StepOneSource stepOneSource(bool checkAgainstPreRecords, bool matchByReference, std::int32_t accountMode,
                            int marketOrderNumberSetting) {
  // Example: checkAgainstPreRecords true with accountMode 1 queries client_rec. With byReference
  // both tables are matched on crno.
  return {checkAgainstPreRecords && accountMode != 1, matchByReference || marketOrderNumberSetting != 0};
}

std::string stepOneStatement(const StepOneSource& source, std::int32_t customerId,
                             const std::vector<std::string>& orders) {
  // In both statements the first column is the server id, the second the matched order value and
  // the third the number. queryTransferNumbers reads fields 0, 1 and 2 in that order.
  const std::string column = source.byReference ? "crno" : "cnum";
  std::string s = source.preRecords ? "SELECT iid," + column + ",cno FROM tarvo.dbo.rec_pre_input WHERE icid="
                                    : "SELECT irid," + column + ",cserviceno FROM tarvo.dbo.client_rec WHERE icid=";
  util::appendInteger(s, customerId);
  s += " AND " + column + " IN(";
  for (std::size_t i = 0; i < orders.size(); ++i) {
    if (i) s += ",";
    records::appendQuoted(s, orders[i]);
  }
  s += ")";
  return s;
}

std::string stepOneEnvelope(const server::EnvelopeContext& context, std::string_view statement) {
  std::string payload(statement);
  payload += server::kItemEnd;
  return server::formatEnvelope(context, 0, static_cast<int>(server::Op::MarketCheck), 1, 1000, payload);
}

namespace {

// Stores what step 1 learned into the table's record of `row` (found again by id).
void storeNumbers(store::Tables& tables, QueueRow& row, std::int32_t serverId, const std::string* number) {
  platform::EventGuard guard(tables.lock);
  // The record may have been removed since the rows were loaded. In that case nothing is stored
  // and the row stays as it was.
  const int index = tables.xoo.indexOfId(row.record.id);
  if (index < 0) return;
  const store::XooRecord* stored = tables.xoo.at(index);
  if (!stored) return;
  store::XooRecord copy = *stored;
  copy.serverId = serverId;
  if (number) store::setText(copy.transferNo, *number);
  // The row's copy is replaced only when the table update succeeds, so the row never shows a
  // number the table lacks.
  if (tables.xoo.update(index, copy) != 0) row.record = copy;
}

}  // namespace

StepOneResult queryTransferNumbers(store::Tables& tables, const records::GatewayLink& link,
                                   const StepOneSource& source, std::int32_t customerId,
                                   std::vector<QueueRow>& rows) {
  StepOneResult result;
  // One 8 MiB answer buffer is reused for every group.
  std::vector<char> buffer(8 * 1024 * 1024);
  // Rows are sent in groups of kStepOneGroup. Example: 1200 rows are sent as [0,500), [500,1000)
  // and [1000,1200).
  for (std::size_t first = 0; first < rows.size(); first += kStepOneGroup) {
    const std::size_t last = std::min(rows.size(), first + kStepOneGroup);
    std::vector<std::string> orders;
    for (std::size_t i = first; i < last; ++i) {
      const std::string order(store::getText(rows[i].record.order));
      // Empty order numbers are left out, and a number repeated within a group is sent once. A
      // group with nothing to send makes no request.
      if (!order.empty() && std::find(orders.begin(), orders.end(), order) == orders.end()) orders.push_back(order);
    }
    if (orders.empty()) continue;
    const std::string envelope = stepOneEnvelope(link.envelope, stepOneStatement(source, customerId, orders));
    const int n = server::postGateway(link.endpoint, server::endpoints::kTrans, envelope, buffer.data(), buffer.size(),
                                      link.deadline);
    // Transport or query failures end the whole step. Numbers stored by earlier groups stay in the
    // table.
    if (n < 0) {
      result.outcome = records::transportFailure(n);
      return result;
    }
    const std::string_view answer(buffer.data(), static_cast<std::size_t>(n));
    const int code = server::answerCode(answer);
    if (code < 0) {
      result.outcome = records::queryFailure(code);
      return result;
    }
    server::RowAnswer read;
    // An unreadable row answer skips this group without failing the step.
    if (!server::readRowAnswer(answer, read)) continue;
    for (const auto& fields : read.rows) {
      if (fields.size() < 3) continue;
      const auto serverId = util::leadingInteger(fields[0]).value_or(0);
      const std::string value(util::trimmedText(fields[1]));
      const std::string number(util::trimmedText(fields[2]));
      // Each answer row marks every row of the current group with that order number, and each of
      // those rows counts in `matched`. When several answer rows match, the last one's mark stays.
      for (std::size_t i = first; i < last; ++i) {
        QueueRow& row = rows[i];
        if (value.empty() || store::getText(row.record.order) != value) continue;
        // The server id is clamped into int32 range. A field with no leading integer stores 0.
        const auto id = static_cast<std::int32_t>(std::clamp<std::int64_t>(serverId, INT32_MIN, INT32_MAX));
        // Numbers of 6 bytes or fewer only record the server id and get "*". A longer number such
        // as "LP0012345678CN" is stored and gets "ok", or "=" when it equals the order number.
        if (number.size() <= 6) {
          storeNumbers(tables, row, id, nullptr);
          row.result = std::u16string(kMarkShort);
        } else {
          storeNumbers(tables, row, id, &number);
          row.result = std::u16string(number != value ? kMarkReady : kMarkSame);
        }
        ++result.matched;
      }
    }
  }
  return result;
}

// ---- Step 2 ----------------------------------------------------------------------------------

int confirmRow(store::Tables& tables, ConfirmContext& context, QueueRow& row, std::string_view serviceName) {
  // Every exit goes through this helper, so the row's code and result always describe the last
  // attempt.
  auto finish = [&row](int code, std::u16string text) {
    row.code = code;
    row.result = std::move(text);
    return code;
  };
  bool found = false;
  store::XooRecord record{};
  {
    platform::EventGuard guard(tables.lock);
    const int index = tables.xoo.indexOfId(row.record.id);
    if (const store::XooRecord* stored = index >= 0 ? tables.xoo.at(index) : nullptr) {
      record = *stored;
      found = true;
    }
  }
  if (!found) return finish(kConfirmNoRecord, std::u16string(kNoRecordText));
  MarketAccount* account = nullptr;
  // The scan does not stop at a match, so the last account with that iID is used.
  if (context.accounts)
    for (MarketAccount& a : *context.accounts)
      if (a.iID == record.account) account = &a;
  if (!account) return finish(kConfirmNoAccount, std::u16string(kNoAccountText));
  const ConfirmOutcome outcome =
      confirmShipment(*account, context.link, store::getText(record.order), store::getText(record.transferNo),
                      serviceName, context.trackingWebsite);
  if (outcome.result == kConfirmed) {
    // A confirmed record leaves the table, and the row's result is cleared.
    removeQueued(tables, {record.id});
    return finish(kConfirmed, {});
  }
  // A token failure shows a fixed text in place of the outcome's message.
  if (outcome.result == kConfirmNoToken) return finish(kConfirmNoToken, u"授权已失效");
  return finish(outcome.result, util::utf8ToUtf16(outcome.message));
}

ConfirmPlan planConfirmations(const std::vector<QueueRow>& rows, const std::vector<ChannelMapping>& mappings,
                              const server::BaseData* baseData) {
  ConfirmPlan plan;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Only rows marked "ok", meaning a stored tracking number different from the order, are
    // planned.
    if (!rows[i].ready()) continue;
    const ChannelMapping* m = channelForKind(mappings, store::getText(rows[i].record.expressKind), baseData);
    if (!m) continue;
    // `rows` and `services` grow together, so index k of one matches index k of the other.
    plan.rows.push_back(i);
    plan.services.push_back(m->apiCode);
  }
  return plan;
}

int runConfirmations(store::Tables& tables, ConfirmContext& context, std::vector<QueueRow>& rows,
                     const ConfirmPlan& plan) {
  int confirmed = 0;
  // Confirmed rows are only flagged during the loop and removed afterwards, so the plan's indexes
  // keep pointing at the right rows.
  std::vector<bool> gone(rows.size(), false);
  // Runs only as far as both plan vectors reach. Indexes past the end of `rows` are skipped.
  for (std::size_t k = 0; k < plan.rows.size() && k < plan.services.size(); ++k) {
    const std::size_t i = plan.rows[k];
    if (i >= rows.size()) continue;
    if (confirmRow(tables, context, rows[i], plan.services[k]) == kConfirmed) {
      gone[i] = true;
      ++confirmed;
    }
  }
  std::vector<QueueRow> kept;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (!gone[i]) kept.push_back(std::move(rows[i]));
  rows = std::move(kept);
  return confirmed;
}

}  // namespace orvane::market
