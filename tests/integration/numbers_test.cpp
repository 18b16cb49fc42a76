// Waybill numbers of the running application against the real server double: the OP 12
// envelope, the answers accepted and refused, placeholders completed from the series.
#include <gtest/gtest.h>

#include "app/application.h"
#include "entry/numbers.h"
#include "app_server_fixture.h"
#include "util/encoding.h"

namespace orvane::app {
namespace {

// Converts UTF-16 literals to GBK, the encoding the stored fields and the fill block are compared
// in.
std::string g(std::u16string_view s) { return util::utf16ToGbk(s); }

class NumbersAgainstServer : public test_support::AppAgainstServer {
 protected:
  // Every test here needs a logged-in session with reference data; HasFatalFailure skips the login
  // when the base fixture's server start or initInstance already failed.
  void SetUp() override {
    AppAgainstServer::SetUp();
    if (HasFatalFailure()) return;
    platform::ScriptedPrompter messages;
    ASSERT_TRUE(app.loginWith(u"demo", u"demo", messages));
    app.afterLogin();  // emskind.txt from the server, then the reference data
  }
  // exitInstance runs after each test so the application ends as the window would end it.
  void TearDown() override { app.exitInstance(); }
};

TEST_F(NumbersAgainstServer, Op12EnvelopeAndTheSeriesNumberWithItsFillBlock) {
  // Only log text written after this point is searched, so the login and shared-file requests
  // cannot satisfy the envelope checks.
  const std::size_t before = server.log().size();
  auto n = app.numbers().newWaybillNumber("EMS", 0, true);
  ASSERT_TRUE(n);
  EXPECT_TRUE(n->fromServer);
  EXPECT_EQ(n->number.size(), 13u) << n->number;
  EXPECT_EQ(n->segmentId, 1);
  EXPECT_EQ(n->fill.creserve, g(u"EMS预录"));
  EXPECT_EQ(n->fill.by[0], g(u"优先处理"));
  const std::string log = server.log().substr(before);
  // The fixed request fields must appear in this exact order; RAND and TS vary per call, so only
  // their closing tags are matched after that position.
  const std::size_t at = log.find("<WER>1</WER><WCID>velmarin</WCID><AC>demo</AC><OP>12</OP><ID>1</ID><NUMBER>1</NUMBER>");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find("</RAND><TS>", at), std::string::npos) << log;
  EXPECT_NE(log.find("</TS><DATA>1*\a</DATA>\n", at), std::string::npos) << log;
  EXPECT_NE(log.find("/cgi-bin/VOroz.dll?ECTrans"), std::string::npos) << log;
}

TEST_F(NumbersAgainstServer, AnswersThatAreNoNumberFallBackToTheWorkstation) {
  // Each pair is a fault form for the server double and whether its answer must be accepted: a
  // trailing CR LF is tolerated, while a zero status, an empty number, 33 bytes, 7 characters, a
  // control byte, a quote or an error code all fall back.
  const std::pair<const char*, bool> cases[] = {
      {"answer.12=1%0AEA123456789CN", true},
      {"answer.12=1%0AEA123456789CN%0D%0A", true},
      {"answer.12=0%0AEA123456789CN", false},
      {"answer.12=1%0A", false},
      {"answer.12=1%0A1234567890123456789012345678901", false},  // 33 bytes
      {"answer.12=1%0AEA12345", false},                          // 7 characters
      {"answer.12=1%0AEA1234%015678CN", false},                  // a control byte
      {"answer.12=1%0AEA1234'5678CN", false},
      {"code.12=-9", false},
  };
  for (const auto& [form, accepted] : cases) {
    SCOPED_TRACE(form);
    // Faults are cleared first so one case's answer cannot carry into the next.
    ASSERT_TRUE(server.fault("clear=1"));
    ASSERT_TRUE(server.fault(form));
    auto n = app.numbers().newWaybillNumber("EMS", 7, true);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->fromServer, accepted);
    // A refused answer still yields a number, made on the workstation, whose part after the first
    // three characters ends in the customer code.
    if (accepted) EXPECT_EQ(n->number, "EA123456789CN");
    else EXPECT_EQ(n->number.substr(3), "00070DM1") << "workstation number with the customer code";
  }
}

// The x placeholders are completed from the series: 13 characters starting EA, the fill block
// copied into CRESERVE and BY1, the segment overwritten from -2 to 1, and NO left empty.
TEST_F(NumbersAgainstServer, PlaceholdersCompletedFromTheSeries) {
  store::ShipmentRecord r{};
  store::setText(r.EMSKIND, std::string_view(g(u"国际EMS")));
  store::setText(r.NUM, std::string_view("bw723453xxxxx"));
  int segment = -2;
  ASSERT_TRUE(app.numbers().fillPlaceholder(r, &segment));
  EXPECT_EQ(store::getText(r.NUM).size(), 13u);
  EXPECT_EQ(store::getText(r.NUM).substr(0, 2), "EA");
  EXPECT_EQ(store::getText(r.CRESERVE), g(u"EMS预录"));
  EXPECT_EQ(store::getText(r.BY1), g(u"优先处理"));
  EXPECT_EQ(segment, 1);
  EXPECT_EQ(store::getText(r.NO), "");
  // The server fails: the customer code goes in.
  ASSERT_TRUE(server.fault("code.12=0"));
  // With the server failing, the tail is replaced by the customer code: the eight characters
  // BW723453 plus DM1 give an 11-character number.
  store::setText(r.NUM, std::string_view("BW723453XXXXX"));
  ASSERT_TRUE(app.numbers().fillPlaceholder(r));
  EXPECT_EQ(store::getText(r.NUM), "BW723453DM1");
}

}  // namespace
}  // namespace orvane::app
