// The postal requests against the server double's postal service: numbers, labels (single and
// batch), the faults the client must never print, and the return-address check.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "market/postal.h"
#include "print/print_output.h"
#include "server/gateway.h"
#include "server_double.h"
#include "store/records.h"
#include "test_support.h"
#include "util/encoding.h"
#include "util/utf.h"

namespace orvane::market {
namespace {

// Expected record fields are GBK bytes, so UTF-16 literals are converted before being compared.
std::string g(std::u16string_view text) { return util::utf16ToGbk(text); }

// The text of a PDF as pdftotext reads it.
std::string pdfText(const std::string& path) {
  std::string out;
  // Errors from pdftotext are discarded, and a failed popen gives an empty string.
  FILE* p = ::popen(("pdftotext -q '" + path + "' - 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  ::pclose(p);
  return out;
}

// Where printed PDFs would go: kept, nothing sent to a scheduler.
class RecordingSink final : public print::PrintSink {
 public:
  // Records the path, reports job 1 and success, and ignores the other arguments.
  bool print(const std::string& pdfPath, const std::string&, const std::string&, int, int& jobId,
             std::string&) override {
    printed.push_back(pdfPath);
    jobId = 1;
    return true;
  }
  std::vector<std::string> printed;
};

// One server double serves the whole suite, so its log keeps growing. Tests compare a snapshot
// taken before with the log after, and faults set through fault() act on this shared server.
class PostalDoubleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new test::ServerDouble;
    ASSERT_TRUE(server_->start({}, test::localZoneHours()));
    ASSERT_GT(server_->portOf("postal"), 0);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // Six postal kinds all point at the double's postal port and differ only by type and code. Beeps
  // are recorded instead of sounded, and the retry pause is shortened to 10 ms.
  void SetUp() override {
    const int port = server_->portOf("postal");
    for (auto [type, code] : std::vector<std::pair<int, const char*>>{
             {0, "EUB"}, {2, "CNPOST"}, {9, "T9"}, {10, "T10"}, {12, "T12"}, {13, "T13"}})
      link.kinds.push_back({type, port, "127.0.0.1", code});
    link.customerId = 1001;
    link.siteId = "velmarin";
    link.companyHost = "127.0.0.1";
    link.companyPort = server_->port();
    // The trailing slash matters because the temporary label path is expected to be tempFolder +
    // no + ".pdf", with no separator added.
    link.tempFolder = temp.path() + "/";
    link.sink = &sink;
    link.beep = [this](int hz, int ms) { beeps.push_back({hz, ms}); };
    link.retryPauseMs = 10;
  }

  // NUM and NO both start as the waybill number, so an unnumbered consignment's NO is its own
  // waybill number.
  static store::ShipmentRecord consignment(const std::string& num, const std::string& kind) {
    store::ShipmentRecord r{};
    r.id = 1;
    store::setText(r.NUM, std::string_view(num));
    store::setText(r.NO, std::string_view(num));
    store::setText(r.EMSKIND, std::string_view(kind));
    store::setText(r.RNAME, std::string_view("Mary Smith"));
    r.WEIGHT = 0.5;
    r.ITEM = 1;
    return r;
  }

  // A consignment with a tracking number of the double.
  store::ShipmentRecord numbered(const std::string& num, const std::string& kind = "EUB") {
    store::ShipmentRecord r = consignment(num, kind);
    std::string message;
    // 1 means a new number was obtained and written into the record.
    EXPECT_EQ(ensurePostalNumber(link, r, {}, message), 1) << message;
    return r;
  }

  // Posts "fault=<name>" to the postal service's control path and reports success when postGateway
  // returns a non-negative value.
  static bool fault(const std::string& name) {
    std::vector<char> buffer(4096);
    return server::postGateway(server::GatewayEndpoint{"127.0.0.1", static_cast<std::uint16_t>(server_->portOf("postal"))},
                               "/control/postal", "fault=" + name, buffer.data(), buffer.size(),
                               std::chrono::seconds(30)) >= 0;
  }

  static test::ServerDouble* server_;
  test::TempDir temp;
  test::TempDir out;
  RecordingSink sink;
  std::vector<std::pair<int, int>> beeps;
  PostalLink link;
};

test::ServerDouble* PostalDoubleTest::server_ = nullptr;

TEST_F(PostalDoubleTest, NumberThenLabelSavedOrPrinted) {
  store::ShipmentRecord r = consignment("EUBTEST0001", "EUB");
  std::string message;
  // The first call returns 1, stores an LK number that passes its check, and sets POSTED to 1.
  ASSERT_EQ(ensurePostalNumber(link, r, {}, message), 1) << message;
  const std::string no(store::getText(r.NO));
  EXPECT_EQ(trackingNumberValid(no, 0), 1) << no;
  EXPECT_EQ(no.substr(0, 2), "LK") << "the EUB series";
  EXPECT_EQ(r.POSTED, 1);

  const std::string before = server_->log();
  EXPECT_EQ(ensurePostalNumber(link, r, {}, message), 0) << "a valid number is kept";
  EXPECT_EQ(server_->log(), before) << "without a request";

  store::ShipmentRecord queried = consignment("EUBTEST0001", "EUB");
  // With NO set to "-1", postalQueryNumber asks the service and gets back the number issued by the
  // upload above.
  store::setText(queried.NO, std::string_view("-1"));
  EXPECT_EQ(postalQueryNumber(link, queried, message), 1) << message;
  EXPECT_EQ(store::getText(queried.NO), no) << "the query finds the number of the upload";

  std::string saved;
  // A positive result is the size of the label; saving it into a folder sounds two beeps in order
  // and prints nothing.
  const int bytes = postalPdf(link, r, out.path(), message, &saved);
  ASSERT_GT(bytes, 100) << message;
  EXPECT_EQ(saved, out.path() + "/" + no + ".pdf");
  EXPECT_NE(pdfText(saved).find(no), std::string::npos);
  EXPECT_TRUE(sink.printed.empty()) << "a label saved into a folder is not printed";
  EXPECT_EQ(beeps, (std::vector<std::pair<int, int>>{{800, 300}, {500, 500}}));

  // With no folder given, the label is saved under tempFolder and sent to the sink.
  ASSERT_GT(postalPdf(link, r, "", message, &saved), 100) << message;
  EXPECT_EQ(saved, link.tempFolder + no + ".pdf");
  EXPECT_EQ(sink.printed, std::vector<std::string>{saved});
  // Every file left in the temporary folder is a PDF.
  for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
    EXPECT_EQ(entry.path().extension(), ".pdf") << "no temporary file is left: " << entry.path();
}

// Each fault makes an answer that is not a usable label. A short PDF gives 0 and a JSON error
// gives -7 with its message; neither saves, prints, beeps or leaves a file.
TEST_F(PostalDoubleTest, AnswersThatAreNoPdfAreNeverPrinted) {
  const store::ShipmentRecord r = numbered("EUBTEST0002");
  const struct {
    const char* fault;
    int result;
    const char* message;
  } cases[] = {
      {"short-pdf", 0, nullptr},           // 100 bytes that start like a PDF: an answer
      {"json-error", -7, "标签生成失败"},  // 150 bytes of JSON: an answer, however long
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(fault(c.fault));
    std::string message, saved;
    EXPECT_EQ(postalPdf(link, r, "", message, &saved), c.result) << c.fault;
    EXPECT_TRUE(saved.empty()) << c.fault;
    if (c.message) {
      EXPECT_EQ(message, c.message) << c.fault;
    }
    EXPECT_FALSE(message.empty()) << c.fault;
  }
  EXPECT_TRUE(sink.printed.empty());
  EXPECT_TRUE(beeps.empty());
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

// Kinds T9 to T13 have no labels, a number that fails its check or looks like a path is refused as
// a name, and an unknown kind is refused, all before any request is logged.
TEST_F(PostalDoubleTest, KindsWithoutLabelsAndBadNumbersSendNothing) {
  const std::string before = server_->log();
  const struct {
    const char* kind;
    const char* no;
    int result;
  } cases[] = {
      {"T9", "UV123456789CN", kPostalNoLabel},
      {"T10", "1234567890", kPostalNoLabel},
      {"T12", "AB123456789CD", kPostalNoLabel},
      {"T13", "ANYNUMBER1", kPostalNoLabel},
      {"EUB", "RR123456784CN", kPostalBadName},    // fails its check
      {"CNPOST", "../../x/0000", kPostalBadName},   // never a file name
      {"OTHER", "RR123456785CN", kPostalRefused},   // not a postal kind
  };
  for (const auto& c : cases) {
    store::ShipmentRecord r = consignment("X", c.kind);
    store::setText(r.NO, std::string_view(c.no));
    std::string message;
    EXPECT_EQ(postalPdf(link, r, "", message), c.result) << c.kind;
  }
  EXPECT_EQ(server_->log(), before);
}

// Mixed kinds, a non-EUB record or a record without a number are each refused with their own
// message before any request. A valid pair gives one PDF that holds both numbers, and the paper
// choice is sent as nPaper.
TEST_F(PostalDoubleTest, BatchLabels) {
  const store::ShipmentRecord a = numbered("EUBTEST0003");
  const store::ShipmentRecord b = numbered("EUBTEST0004");
  // Numbered under CNPOST, so pairing it with an EUB record mixes kinds.
  store::ShipmentRecord otherKind = numbered("EUBTEST0005", "CNPOST");
  store::ShipmentRecord notPostal = consignment("X1", "DHL");
  store::ShipmentRecord noNumber = consignment("EUBTEST0006", "EUB");

  const std::string before = server_->log();
  const struct {
    std::vector<store::ShipmentRecord> records;
    const char* message;
  } refused[] = {
      {{a, otherKind}, "所选记录不是同一个快递类别!"},
      {{notPostal}, "所选记录不是EUB快递类别!"},
      {{a, noNumber}, "请先确认所有选择的记录都取得了转单号!"},
  };
  for (const auto& c : refused) {
    std::string message;
    EXPECT_EQ(postalPdfBatch(link, c.records, 0, "", message), kPostalRefused);
    EXPECT_EQ(message, c.message);
  }
  EXPECT_EQ(server_->log(), before) << "the checks come before any request";

  std::string message, saved;
  ASSERT_GT(postalPdfBatch(link, {a, b}, 1, out.path(), message, &saved), 1000) << message;
  const std::string text = pdfText(saved);
  EXPECT_NE(text.find(store::getText(a.NO)), std::string::npos) << text;
  EXPECT_NE(text.find(store::getText(b.NO)), std::string::npos) << text;
  EXPECT_NE(server_->log().find("\"nPaper\":1"), std::string::npos);

  const struct {
    const char* fault;
    int result;
    const char* message;
  } faults[] = {
      {"bad-url", kPostalRefused, "未获取有效的PDF链接!"},
      {"short-download", kPostalBadName, "下载PDF文件失败!"},
  };
  // A bad link is refused and a short download is refused as a bad name; neither reports a saved
  // path, and the sink never prints in this test.
  for (const auto& f : faults) {
    ASSERT_TRUE(fault(f.fault));
    saved.clear();
    EXPECT_EQ(postalPdfBatch(link, {a, b}, 0, "", message, &saved), f.result) << f.fault;
    EXPECT_EQ(message, f.message);
    EXPECT_TRUE(saved.empty());
  }
  EXPECT_TRUE(sink.printed.empty());
}

// Under this fault the number starts with "-": the result is negative and POSTED stays 0, and the
// message that was "x" is cleared rather than filled with an error.
TEST_F(PostalDoubleTest, DashNumbersAreNotShownAsErrors) {
  ASSERT_TRUE(fault("dash-number"));
  store::ShipmentRecord r = consignment("EUBTEST0007", "EUB");
  std::string message = "x";
  EXPECT_LT(ensurePostalNumber(link, r, {}, message), 0);
  EXPECT_EQ(store::getText(r.NO).substr(0, 1), "-");
  EXPECT_EQ(message, "");
  EXPECT_EQ(r.POSTED, 0);
}

TEST_F(PostalDoubleTest, ReturnAddressOfChinaPost) {
  store::ShipmentRecord r = consignment("CP0001", kChinaPostKind);
  int slots = 0;
  // The slot callback must run exactly once and its CRESERVE value must survive the check.
  link.gridSlotFor = [&slots](store::ShipmentRecord& record) {
    ++slots;
    store::setText(record.CRESERVE, std::string_view("A12"));
  };
  std::string message;
  ASSERT_EQ(returnAddressCheck(link, r, message), 0) << message;
  EXPECT_EQ(slots, 1);
  EXPECT_EQ(store::getText(r.CRESERVE), "A12");
  // BY3 receives the return centre's name, and BY4 starts with 310012 and holds at most 62 bytes.
  EXPECT_EQ(store::getText(r.BY3), g(u"浙江省杭州市邮政退件中心"));
  EXPECT_EQ(store::getText(r.BY4).substr(0, 6), "310012");
  EXPECT_LE(store::getText(r.BY4).size(), 62u);

  const std::string before = server_->log();
  // A record whose return address is already filled and a record that is not China Post both
  // return 0 and send nothing.
  EXPECT_EQ(returnAddressCheck(link, r, message), 0) << "filled already";
  store::ShipmentRecord other = consignment("X2", "EUB");
  EXPECT_EQ(returnAddressCheck(link, other, message), 0) << "not China Post";
  EXPECT_EQ(store::getText(other.BY3), "");
  EXPECT_EQ(server_->log(), before) << "neither sends a request";

  store::ShipmentRecord unsigned_ = consignment("CP0002", kChinaPostKind);
  // With a different siteId the double rejects the request, the check returns -3 and BY3 stays
  // empty.
  link.siteId = "elsewhere";
  EXPECT_EQ(returnAddressCheck(link, unsigned_, message), -3) << "the double checks the signature";
  EXPECT_EQ(store::getText(unsigned_.BY3), "");
}

}  // namespace
}  // namespace orvane::market
