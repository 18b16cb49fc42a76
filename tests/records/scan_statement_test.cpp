/*
 * Tests scanStatement, which turns one checkpoint scan and the station's context into a gateway
 * envelope whose payload calls a per-language procedure, and buildScanStatement, which reads the
 * scan from the checks table under its lock and formats it the same way. The first tests compare
 * exact text built from stationContext and departure. The fixture then logs in to a local server
 * double, posts statements full of quotes, bells and stray lead bytes, and checks through the
 * double's refusal list that each call still parsed. Every envelope is built first and posted
 * after, so the double sees exactly the text the pure tests pin down.
 */
#include "records/scan_statement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "server/envelope.h"
#include "server/gateway.h"
#include "server/login.h"
#include "server_double.h"
#include "test_support.h"
#include "util/encoding.h"
#include "util/http.h"

namespace orvane::records {
namespace {

using store::CheckpointScan;

// Gives the GBK bytes that the scan's fixed char fields and the expected envelopes hold, so
// Chinese texts compare byte for byte.
std::string g(std::u16string_view s) { return util::utf16ToGbk(s); }

// Deduces the field's size from the array type, so no call here passes N by hand; how copyGbkField
// cuts or ends the text is its own rule.
template <std::size_t N>
void put(char (&field)[N], const std::string& gbk) {
  util::copyGbkField(field, N, gbk);
}

// Each value reappears in the expected head: siteId as WCID, account as AC, localeId as LCID and
// workPeriod 77 as RAND. The station code SZX01 appears among the procedure's quoted arguments
// instead.
StatementContext stationContext() {
  StatementContext c;
  c.envelope.siteId = "velmarin";
  c.envelope.account = "station";
  c.envelope.localeId = 2052;
  c.envelope.workPeriod = 77;
  c.session.station.code = "SZX01";
  return c;
}

// A departure whose texts exercise quoting: the date ends in a typed quote, the English place
// holds one, and the Chinese place and message are GBK. Its id 5 shows as <ID>5</ID> in the head,
// and its language picks the procedure.
CheckpointScan departure(int language) {
  CheckpointScan s{};
  s.id = 5;
  s.language = static_cast<std::uint8_t>(language);
  s.kind = 1;
  s.position = '3';
  put(s.num, "EA123456789CN");
  put(s.nextStation, "CAN");
  put(s.bizDate, "2024-05-06 09:00'");  // a quote typed into the date
  put(s.placeCn, g(u"广州"));
  put(s.messageCn, g(u"已出站"));
  put(s.placeEn, "Bao'an");
  put(s.messageEn, "Departed");
  return s;
}

TEST(ScanStatement, EnvelopePerLanguage) {
  // The expected envelope is built from pieces: the head up to the procedure prefix, the suffix
  // for the language, the shared values, then the Chinese texts, the English texts or both, and
  // the tail.
  const std::string head =
      "<WER>1</WER><WCID>velmarin</WCID><AC>station</AC><OP>4</OP><ID>5</ID><NUMBER>1</NUMBER><LCID>2052</LCID>"
      "<RAND>77</RAND><DATA>{?=CALL tarvo.dbo.cp_check_detail_";
  // After the waybill, station code and next station come kind 1 and an empty sign time. The date
  // keeps its typed quote doubled, so its literal still closes where it should.
  const std::string values = "_ec(?,?,?,?,?,?,?,?,?,?,?,?,?,?,0,'EA123456789CN','SZX01','CAN',1,'','2024-05-06 09:00''','";
  const std::string chinese = g(u"广州") + "','" + g(u"已出站") + "','";
  const std::string english = "Bao''an','Departed','";
  // The courier or signer is empty, then the position: the character '3' set by departure is
  // written as its integer value 51. The exception code 0 comes last.
  const std::string tail = "*A\aB\aC\aD\a','',51,0)}\a</DATA>\n";
  struct Case {
    int language;
    std::string expected;
  } cases[] = {
      {0, head + "scan_add" + values + chinese + tail},
      {1, head + "en_scan_add" + values + english + tail},
      {2, head + "scan_all" + values + chinese + english + tail},
  };
  // Languages 0, 1 and 2 select scan_add with the Chinese texts, en_scan_add with the English ones
  // and scan_all with both. Any other language gives an empty string instead of a statement.
  for (const Case& c : cases) EXPECT_EQ(scanStatement(stationContext(), departure(c.language)), c.expected) << c.language;
  EXPECT_EQ(scanStatement(stationContext(), departure(3)), "") << "no procedure for another language";
}

TEST(ScanStatement, SignatureCarriesSignerTimeAndExceptionCode) {
  // A signature (kind 3) fills the sign-time slot that departure leaves empty and puts the signer
  // after the fixed text block. Here position is the integer 1, not a character.
  CheckpointScan s = departure(0);
  s.kind = 3;
  s.position = 1;
  s.exceptionCode = 0;
  put(s.bizDate, "2024-05-06 14:30");
  put(s.signTime, "2024.05.06 14:30:00");
  put(s.courierOrSigner, "O'Neil");
  const std::string statement = scanStatement(stationContext(), s);
  // The sign time and the business date sit side by side after the kind, each in its own quoted
  // literal.
  EXPECT_NE(statement.find(",3,'2024.05.06 14:30:00','2024-05-06 14:30','"), std::string::npos) << statement;
  EXPECT_NE(statement.find("*A\aB\aC\aD\a','O''Neil',1,0)}\a</DATA>\n"), std::string::npos) << statement;
  // Kind 4 with exception code 9 shows the code reaching the last argument where the kind-3 case
  // had 0.
  s.kind = 4;
  s.exceptionCode = 9;
  EXPECT_NE(scanStatement(stationContext(), s).find("',1,9)}\a"), std::string::npos);
}

// Once a scan has been stored and read back, the builder must give exactly scanStatement's text;
// an id the table lacks gives nothing.
TEST(ScanStatement, BuildCopiesTheStoredScan) {
  test::TempDir dir;
  store::Tables tables;
  ASSERT_GE(tables.checks.openTable(dir / "reccheck.dat"), 0);
  // The table lock is an event that is free while set. It must be set before buildScanStatement
  // takes it.
  tables.lock.set();
  CheckpointScan s = departure(2);
  // append assigns s.id, which the lookups below then use.
  ASSERT_GT(tables.checks.append(s), 0);
  const auto built = buildScanStatement(stationContext(), tables, s.id);
  ASSERT_TRUE(built);
  EXPECT_EQ(*built, scanStatement(stationContext(), s));
  // s.id + 1 was never stored, so the builder returns an empty optional.
  EXPECT_FALSE(buildScanStatement(stationContext(), tables, s.id + 1));
  // The lock was given back on both ways out.
  EXPECT_TRUE(tables.lock.waitFor(std::chrono::milliseconds(0)));
}

// ---- Against the server double -------------------------------------------------------------

class ScanAgainstServer : public ::testing::Test {
 protected:
  // Each test starts a fresh double on its own port with the local zone offset and points the
  // gateway at it.
  void SetUp() override {
    ASSERT_TRUE(server.start({}, test::localZoneHours()));
    gateway.setServerHost("127.0.0.1");
    gateway.setPort(server.port());
  }

  // The account serves as both name and password. A failed login yields nullopt, and the caller's
  // ASSERT stops the test.
  std::optional<server::ServerSession> login(const std::string& account) {
    const server::LoginExchange e =
        server::exchangeLogin(gateway, "velmarin", account, account, server::systemLoginTime(), {});
    if (e.answer.kind != server::LoginAnswer::Kind::Success) return std::nullopt;
    server::ServerSession s = e.answer.session;
    s.account = account;
    return s;
  }

  // The answer is read into a 1 MiB buffer. A negative transport code is turned into text, so it
  // shows in assertion messages instead of as an empty answer.
  std::string post(const std::string& envelope) {
    std::vector<char> answer(1 << 20);
    const int n = server::postGateway(gateway, "/cgi-bin/VOroz.dll?ECTrans", envelope, answer.data(), answer.size());
    return n < 0 ? "transport " + std::to_string(n) : std::string(answer.data(), static_cast<std::size_t>(n));
  }

  // The double's list of refused calls, read by plain HTTP. An empty body means no call has been
  // refused so far.
  std::string refusals() {
    std::vector<char> body(1 << 16);
    const int n = util::simpleHttpGet("127.0.0.1", "/control/refusals", body.data(), body.size(), nullptr, "",
                                      server.port());
    return n < 0 ? "transport " + std::to_string(n) : std::string(body.data(), static_cast<std::size_t>(n));
  }

  // Waybill numbers of the demo customer's records not yet delivered.
  std::vector<std::string> openNumbers() {
    // Scans need existing waybills, so their numbers come from the server's own records, queried
    // with the demo customer's session.
    auto demo = login("demo");
    if (!demo) return {};
    // Today's local date in yyyy.mm.dd form closes the range, so records dated today are included
    // up to 23:59:59.998.
    char today[16];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(today, sizeof today, "%Y.%m.%d", &local);
    const std::string query = " FROM tarvo.dbo.client_rec a WHERE a.icid=" + std::to_string(demo->customerId) +
                              " AND a.ddate BETWEEN '2000.01.01 0:0:0.0' AND '" + today +
                              " 23:59:59.998' AND a.nstate IN(0,1)\a";
    const std::string answer = post(server::formatEnvelope(server::envelopeContext(*demo, "velmarin", 2052),
                                                           server::operationInfo(1)->wer, 1, 1, 0, query));
    server::RowAnswer rows;
    std::vector<std::string> numbers;
    // A failed read returns an empty list, which the caller's size check turns into a failure.
    if (!server::readRowAnswer(answer, rows)) return numbers;
    // The waybill number is the third column; rows with fewer columns are skipped.
    for (const auto& row : rows.rows)
      if (row.size() > 2) numbers.emplace_back(row[2]);
    return numbers;
  }

  test::ServerDouble server;
  server::GatewayConfig gateway;
};

TEST_F(ScanAgainstServer, HostileTextsKeepTheStatementWhole) {
  const std::vector<std::string> numbers = openNumbers();
  // One open number is needed per language, so that no call depends on another's outcome.
  ASSERT_GE(numbers.size(), 3u);
  const auto station = login("station");
  ASSERT_TRUE(station);
  // The context carries the station session, so SZX01 reaches each statement.
  StatementContext context{server::envelopeContext(*station, "velmarin", 2052), *station};
  ASSERT_EQ(context.session.station.code, "SZX01");

  // Each text tries a different way to end a literal early: a plain quote, a lead byte that a
  // character-wise scanner could pair with the next quote, a leading bell, and a pair of quotes.
  const std::string hostile[] = {
      "O'Brien",
      std::string("\x81'); DROP TABLE client_rec;--"),  // a malformed lead byte before a quote
      std::string("\a") + "'leading bell",
      "''",
  };
  for (int language = 0; language < 3; ++language) {
    CheckpointScan s{};
    s.id = 10 + language;
    s.language = static_cast<std::uint8_t>(language);
    s.kind = 2;
    s.position = 1;
    put(s.num, numbers[static_cast<std::size_t>(language)]);
    put(s.nextStation, hostile[0]);
    put(s.bizDate, "2024-05-06 09:00");
    put(s.placeCn, hostile[1]);
    put(s.messageCn, hostile[2]);
    put(s.placeEn, hostile[3]);
    put(s.messageEn, hostile[1]);
    put(s.courierOrSigner, hostile[2]);
    const std::string answer = post(scanStatement(context, s));
    // An answer code of 1 or more means the server accepted the call. On failure, the refusal list
    // is appended to the message.
    EXPECT_GE(server::answerCode(answer), 1) << language << ": " << answer << refusals();
  }
  // Any call that lost its shape would be listed here, so the list must stay empty after all three
  // languages.
  EXPECT_EQ(refusals(), "");

  // The signature of the first: its signer and time reach the record.
  CheckpointScan sign{};
  sign.id = 20;
  sign.kind = 3;
  sign.position = 1;
  put(sign.num, numbers[0]);
  put(sign.bizDate, "2024-05-07 14:30");
  put(sign.signTime, "2024.05.07 14:30:00");
  put(sign.courierOrSigner, "O'Neil");
  // Kind 3 signs for numbers[0] with a signer holding a quote.
  EXPECT_GE(server::answerCode(post(scanStatement(context, sign))), 1) << refusals();
  // Delivered now: a further scan is refused as such.
  sign.kind = 0;
  // The same waybill is delivered now, so a further scan on it answers -3.
  EXPECT_EQ(server::answerCode(post(scanStatement(context, sign))), -3);

  // A quote typed into the date reaches the server as part of the date, which it then refuses
  // as no date: the statement itself kept its shape.
  CheckpointScan quoted{};
  // The date's quote is sent doubled inside its literal. The server receives the whole date text
  // with the quote, answers -1 and lists it as not a date.
  quoted.id = 21;
  put(quoted.num, numbers[1]);
  put(quoted.bizDate, "2024-05-06 09:00'");
  EXPECT_EQ(server::answerCode(post(scanStatement(context, quoted))), -1);
  EXPECT_NE(refusals().find("is not a date"), std::string::npos) << refusals();
}

}  // namespace
}  // namespace orvane::records
