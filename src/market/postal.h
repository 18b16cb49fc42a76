#pragma once
// The postal e-packet service: tracking numbers for consignments of its express kinds, their
// PDF labels (one, or a batch on one paper size), the return address of China Post
// consignments, the tracking-number check per service type, and the printing of PDF labels
// given as links.
//
// Rules a caller must know:
// - Every request goes through a PostalLink, which holds what the requests need (the kinds,
//   the customer, the site, the company host, the folders and the printer). Nothing here is a
//   global; the window, the CLI and tests each make their own link.
// - Functions work on copies of records. The caller writes a changed record back into the
//   table (under the table lock, never across a request).
// - Messages are UTF-8, ready to show; an empty message means nothing needs showing.
// - Record fields never become file names unchecked: a number or link name holding '/', '\\',
//   "..", or control bytes is refused (kPostalBadName).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "print/print_context.h"
#include "store/records.h"

namespace orvane::server {
class BaseData;
}
namespace orvane::store {
struct AppSettings;
}
namespace orvane::print {
class PrinterChoice;
class PrintSink;
}  // namespace orvane::print

namespace orvane::market {

// An express kind served by the postal gateway.
struct PostalKind {
  int serviceType = 0;     // sent as "iSP_Type"
  int port = 0;            // the gateway's port
  std::string host;        // the gateway's host, at most 63 bytes
  std::string code;        // the express kind code (GBK), at most 15 bytes
};

inline constexpr std::size_t kPostalConfigMaxBytes = 8192;
inline constexpr char kPostalApiPath[] = "/cgi-bin/RodUzoz.dll?DoApi";
inline constexpr char kPostalCheckPath[] = "/cgi-bin/RodUzoz.dll?DoChk";
// The express kind whose consignments get the return-address check ("中国邮政", GBK).
extern const char* const kChinaPostKind;

// Results besides byte counts and the gateway's ReturnValue.
inline constexpr int kPostalRefused = -1;      // not a postal kind, type 3, or a batch pre-check
inline constexpr int kPostalNoAmpersand = -2;  // a link without '&'
inline constexpr int kPostalCannotWrite = -3;  // the PDF file cannot be created
inline constexpr int kPostalBadName = -4;      // a number failing its check, or an unusable file name
inline constexpr int kPostalNoLabel = -820;    // the kind's service type has no PDF label

// The kinds of an emskind.txt text: none when the text is 8193 bytes or longer, when the host
// ("EUB服务器=", 4..63 bytes) is missing or the port ("EUB服务器端口=") is below 80. Lines of
// the kind list that do not make a kind are skipped.
std::vector<PostalKind> parsePostalKinds(std::string_view gbkText);
// The same from <home>/emskind.txt (none when the file is missing or unreadable).
std::vector<PostalKind> readPostalKinds(const std::string& home);

// 1 when `number` is a valid tracking number of the service type, else 0.
int trackingNumberValid(std::string_view number, int serviceType);

// The signature of a postal request: lower-case MD5 of icID, TimeStamp and the site.
std::string postalSignature(std::int32_t customerId, std::uint64_t timeStamp, std::string_view siteId);

// What the postal requests need. Pointers are owned elsewhere and outlive the calls.
struct PostalLink {
  std::vector<PostalKind> kinds;
  std::shared_ptr<const server::BaseData> baseData;  // EMSKIND name -> kind code (null: EMSKIND is the code)
  std::int32_t customerId = 0;                       // icID
  std::string siteId;
  std::string companyHost;                           // the company server (ReturnAddr)
  int companyPort = 80;
  std::string tempFolder;                            // the program's temporary folder, with a trailing '/'
  // Where printed PDFs go: the label association's queue (or the own / default queue).
  const print::PrinterChoice* printers = nullptr;
  std::string labelTemplate;                         // the current label template's name (UTF-8)
  print::PrintSink* sink = nullptr;                  // null: straight to the scheduler
  // The clock of TimeStamp (milliseconds); empty: the system's, as the JSON gateway computes it.
  std::function<std::uint64_t()> timeStamp;
  // The two beeps after a PDF label; empty: platform::beep.
  std::function<void(int hz, int ms)> beep;
  // The sorting grid slot of a China Post consignment into CRESERVE, run before the
  // return-address check (postalLinkFor sets the home's grid).
  std::function<void(store::ShipmentRecord&)> gridSlotFor;
  // Pause between download attempts (milliseconds); tests shorten it.
  int retryPauseMs = 1000;

  bool configured() const { return !kinds.empty(); }
  // The kind of a record (by its EMSKIND), or null when it is not a postal kind.
  const PostalKind* kindOf(const store::ShipmentRecord& record) const;
  // The kind code a record's EMSKIND stands for (GBK).
  std::string kindCode(const store::ShipmentRecord& record) const;
};

// A link for a home: the kinds of its emskind.txt, the reference data (for kind codes), the
// customer of the login (0 when none), the settings' site and company server, and
// <home>DATA_TEMP/ as the temporary folder. `home` ends with '/'.
PostalLink postalLinkFor(const std::string& home, const store::AppSettings& settings,
                         std::shared_ptr<const server::BaseData> baseData, std::int32_t customerId);

// The request bodies (UTF-8 JSON), built in the gateway's member order.
std::string uploadRequestBody(const PostalLink& link, const PostalKind& kind, const store::ShipmentRecord& record,
                              const std::vector<store::GoodsLine>& goods, std::uint64_t timeStamp);
std::string queryRequestBody(const PostalLink& link, const PostalKind& kind, const store::ShipmentRecord& record,
                             std::uint64_t timeStamp);

// Applies an EPostUpload (upload true) or EPostQueryNo answer to the record: the message, and
// when the answer holds a number, NO, the non-empty reserved fields and POSTED. Returns the
// answer's ReturnValue, or 0 (record unchanged) when the answer is not JSON or has no cNo.
int applyNumberAnswer(std::string_view answer, bool upload, store::ShipmentRecord& record, std::string& message);

// EPostUpload for `record` (NO starting with "-": EPostQueryNo instead). > 0 on success.
int postalUpload(const PostalLink& link, store::ShipmentRecord& record, const std::vector<store::GoodsLine>& goods,
                 std::string& message);
// EPostQueryNo for `record`. > 0 on success.
int postalQueryNumber(const PostalLink& link, store::ShipmentRecord& record, std::string& message);

// The number a postal consignment is printed with: 0 when its NO already serves (nothing
// done), 1 when a new NO was obtained (the record changed), below 0 when none was; `message`
// is then the text to show (empty for a number starting with "-").
int ensurePostalNumber(const PostalLink& link, store::ShipmentRecord& record, const std::vector<store::GoodsLine>& goods,
                       std::string& message);

// EPostPdf: the label of one record. Saved as <folder>/<NO>.pdf (folder empty: the temporary
// folder, and the file is printed). Returns the PDF's byte count (> 100), the answer's
// ReturnValue, or a negative code; `savedPath` gets the file.
int postalPdf(const PostalLink& link, const store::ShipmentRecord& record, const std::string& folder,
              std::string& message, std::string* savedPath = nullptr);

// EPostPdfb: the labels of several records on one paper (0 A4, 1 4x4). Returns the bytes saved
// or a negative code with the message to show.
int postalPdfBatch(const PostalLink& link, const std::vector<store::ShipmentRecord>& records, int paper,
                   const std::string& folder, std::string& message, std::string* savedPath = nullptr);
// The pre-checks of a batch: 1 when the records may be sent, else -1 with the message.
int postalBatchCheck(const PostalLink& link, const std::vector<store::ShipmentRecord>& records, std::string& message);

// ReturnAddr for a China Post consignment: 0 when BY3 and BY4 were filled in (or already
// were), otherwise the gateway's result. Records of other kinds are left alone (0).
int returnAddressCheck(const PostalLink& link, store::ShipmentRecord& record, std::string& message);

// The decoded parameter of a label link ("URL&HEX"): the text, or -2 / -4 in `result`.
std::string decodeLinkParameter(std::string_view hex, int& result);
// The inverse (the server's side; tests use it). The key is util::kLinkParameterKey.
std::string encodeLinkParameter(std::string_view text);

// A label given as a link "URL&PARAMETER": printed from <folder>/<name>.pdf when it exists
// (1000), else fetched, saved and printed (its size), 0 when too little arrived, or -2 / -4.
int printPdfLink(const PostalLink& link, std::string_view linkText, const std::string& folder,
                 std::string* savedPath = nullptr);
// A label at a URL, saved in the temporary folder as <fileName>.pdf and printed: 1, else 0.
int printPdfUrl(const PostalLink& link, std::string_view url, std::string_view fileName,
                std::string* savedPath = nullptr);

// Sends a PDF to the label queue; false with `error` when the scheduler refused it.
bool printPdfFile(const PostalLink& link, const std::string& path, std::string& error);

// The routes a waybill run tries first. `save` writes a changed record back (may be empty);
// `show` shows a message (may be empty).
class PostalPrintRoutes final : public print::PostalRoutes {
 public:
  PostalPrintRoutes(const PostalLink& link, std::function<void(const store::ShipmentRecord&)> save,
                    std::function<void(const std::string&)> show);
  print::RouteResult postedRoute(const print::PrintConsignment& c, const std::string& folder) override;
  print::RouteResult labelService(const print::PrintConsignment& c, const std::string& folder) override;
  print::RouteResult pdfLink(const print::PrintConsignment& c, const std::string& folder) override;

 private:
  const PostalLink& link_;
  std::function<void(const store::ShipmentRecord&)> save_;
  std::function<void(const std::string&)> show_;
};

// The return-address check as the saves run it (the entry form, the spreadsheet and marketplace
// imports): only for China Post consignments, never stopping the save; a failure message goes
// to `show` when given.
std::function<void(store::ShipmentRecord&)> returnAddressHook(std::shared_ptr<const PostalLink> link,
                                                              std::function<void(const std::string&)> show = {});

}  // namespace orvane::market
