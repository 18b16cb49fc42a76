#pragma once
// The price quote: what each express kind would charge for a destination, item type and
// weight, asked from the company server with operation 9, and the public quote page opened
// instead when nobody is logged in.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/envelope.h"
#include "server/gateway.h"

namespace orvane::server {
class BaseData;
}

namespace orvane::lookup {

// Envelope variants: the entry form asks with 1, the quote window with 3.
inline constexpr unsigned kQuoteFromForm = 1;
inline constexpr unsigned kQuoteFromWindow = 3;
// Answer buffers of the two callers.
inline constexpr std::size_t kQuoteWindowBuffer = 1024 * 1024;
inline constexpr std::size_t kQuoteFormBuffer = 64000;
inline constexpr std::size_t kQuoteDestinationMax = 63;

struct QuoteRequest {
  std::string destination;  // GBK, trimmed, 1 to 63 bytes
  int itemType = 1;         // index into the item type names
  double weightKg = 0;
};

// The envelope of a quote request (GBK). False when the weight gives no gram count.
bool quoteEnvelope(const server::EnvelopeContext& context, unsigned variant, const QuoteRequest& request,
                   std::string& out);

struct QuoteLine {
  std::string kindCode;  // GBK
  std::string kindName;  // GBK, the kind's display name
  std::string freightText;
  double freight = 0;
  int minDays = 0;
  int maxDays = 0;
  std::string remark;  // GBK, the rest of the line
};

// The lines of an answer (after its return code), each of an express kind the reference data
// knows. Reading stops at the first line without all its fields, so a cut answer gives its
// complete lines.
std::vector<QuoteLine> readQuoteAnswer(std::string_view answer, const server::BaseData& baseData);

enum class QuoteStatus { Ok, NoAnswer, TransportFailure, BadRequest };

struct QuoteOutcome {
  QuoteStatus status = QuoteStatus::Ok;
  std::string answer;     // the answer text when Ok
  std::u16string message;  // the message otherwise
  bool ok() const { return status == QuoteStatus::Ok; }
};

// Sends the request: "未能与服务器建立通信。" on a transport failure, "没有查询结果。" for a
// leading number of 0 or less.
QuoteOutcome queryQuote(const server::GatewayEndpoint& endpoint, const server::EnvelopeContext& context,
                        const QuoteRequest& request, unsigned variant,
                        std::chrono::milliseconds deadline = server::ExchangeDeadlines{}.gateway);

// "%d - %d 天" when either count is above 0, else empty.
std::u16string quoteTimeText(int minDays, int maxDays);
// A remark as shown: tabs become line breaks.
std::u16string quoteRemarkText(std::string_view remarkGbk);
// The quote window's title "客户报价查询结果[%s,%.3fkg,%s]".
std::u16string quoteTitle(const QuoteRequest& request);
// The detail box text of one line ("类别:" ... "\r\n--- 备注 ---\r\n" remark).
std::u16string quoteDetailText(const QuoteLine& line);

// Checks a typed destination: trimmed, 1 to 63 bytes. Empty result when it is usable, else
// the entry form's message.
std::u16string quoteFormCheck(std::string_view destinationGbk, double weightKg);

// The public quote page for a host, site and request. The destination goes in percent-encoded
// (its GBK bytes), so it cannot add parameters or break the address; empty when it holds
// a 0x07 or a line feed.
std::string quotePageUrl(std::string_view host, std::string_view siteId, const QuoteRequest& request);

}  // namespace orvane::lookup
