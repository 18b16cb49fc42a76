/*
 * Builds online price queries, sends them to the gateway and turns the kept answer into quote
 * lines and UTF-16 display texts. queryQuote wraps the request with quoteEnvelope, posts it into a
 * buffer whose size depends on the variant, and sorts failures into statuses with a message.
 * readQuoteAnswer later parses that answer text, keeping only lines whose kind code the base data
 * knows. quoteTitle and quoteDetailText format the results. quoteFormCheck validates form input,
 * and quotePageUrl builds a page address for the same request.
 */
#include "lookup/quote.h"

#include <cstdio>
#include <memory>

#include "server/base_data.h"
#include "server/endpoints.h"
#include "store/settings.h"
#include "util/encoding.h"
#include "util/gbk_text.h"
#include "util/money.h"
#include "util/numbers.h"
#include "util/utf.h"

namespace orvane::lookup {
namespace {

std::u16string wide(std::string_view gbk) { return util::gbkToUtf16(gbk); }
std::u16string ascii(std::string_view text) { return util::utf8ToUtf16(text); }

// The next tab-separated field of `line` from `pos`; false when there is no tab after it.
bool nextField(std::string_view line, std::size_t& pos, std::string_view& field) {
  // A field must end in a tab. Text after the last tab is never returned here, which is why the
  // remark is taken separately.
  const std::size_t tab = line.find('\t', pos);
  if (tab == std::string_view::npos) return false;
  field = line.substr(pos, tab - pos);
  pos = tab + 1;
  return true;
}

}  // namespace

bool quoteEnvelope(const server::EnvelopeContext& context, unsigned variant, const QuoteRequest& request,
                   std::string& out) {
  const auto grams = util::gramsFromKilograms(request.weightKg);
  // A weight that cannot be turned into grams makes queryQuote report a missing weight.
  if (!grams) return false;
  std::string payload = request.destination;
  // The payload ends in "\n\a" and the envelope gets one more '\a' after it. quotePageUrl refuses
  // destinations holding either character.
  payload += "\n\a";
  out = server::formatEnvelope(context, variant, static_cast<int>(server::Op::PriceQuery), request.itemType, *grams,
                               payload);
  out += '\a';
  return true;
}

std::vector<QuoteLine> readQuoteAnswer(std::string_view answer, const server::BaseData& baseData) {
  std::vector<QuoteLine> lines;
  // Text up to the first line feed is never read as a quote line; an answer without any line feed
  // gives no lines.
  std::size_t pos = answer.find('\n');
  while (pos != std::string_view::npos && pos + 1 < answer.size()) {
    const std::size_t start = pos + 1;
    const std::size_t end = answer.find('\n', start);
    // A last line without its line feed may be cut anywhere: only whole lines count.
    if (end == std::string_view::npos) break;
    std::string_view line = answer.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end;
    std::size_t at = 0;
    std::string_view code, freight, unused, minDays, maxDays;
    // A line with fewer than five tab-ended fields stops the whole parse, while an unknown kind
    // code skips only its own line.
    if (!nextField(line, at, code) || !nextField(line, at, freight) || !nextField(line, at, unused) ||
        !nextField(line, at, minDays) || !nextField(line, at, maxDays))
      break;
    const server::ExpressKind* kind = baseData.kindByCode(code);
    if (!kind) continue;
    QuoteLine q;
    q.kindCode = std::string(code);
    q.kindName = kind->name;
    q.freightText = std::string(freight);
    // Unparseable numbers become 0, but freightText keeps the text as sent.
    q.freight = util::leadingDecimal(freight).value_or(0);
    q.minDays = static_cast<int>(util::leadingInteger(minDays).value_or(0));
    q.maxDays = static_cast<int>(util::leadingInteger(maxDays).value_or(0));
    // Everything after the fifth tab is the remark, further tabs included; quoteRemarkText later
    // turns those tabs into line breaks.
    std::string_view remark = line.substr(at);
    while (!remark.empty() && (remark.back() == '\a' || remark.back() == '\r')) remark.remove_suffix(1);
    q.remark = std::string(remark);
    lines.push_back(std::move(q));
  }
  return lines;
}

QuoteOutcome queryQuote(const server::GatewayEndpoint& endpoint, const server::EnvelopeContext& context,
                        const QuoteRequest& request, unsigned variant, std::chrono::milliseconds deadline) {
  QuoteOutcome outcome;
  std::string body;
  if (!quoteEnvelope(context, variant, request, body)) {
    outcome.status = QuoteStatus::BadRequest;
    outcome.message = u"在线价格查询：\r\n必须提供重量。";
    return outcome;
  }
  // `n` is the number of bytes received, so the answer can never exceed the chosen buffer size.
  const std::size_t size = variant == kQuoteFromWindow ? kQuoteWindowBuffer : kQuoteFormBuffer;
  auto buffer = std::make_unique<char[]>(size);
  const int n = server::postGateway(endpoint, server::endpoints::kTrans, body, buffer.get(), size, deadline);
  if (n < 0) {
    outcome.status = QuoteStatus::TransportFailure;
    outcome.message = u"未能与服务器建立通信。";
    return outcome;
  }
  std::string_view answer(buffer.get(), static_cast<std::size_t>(n));
  if (server::answerCode(answer) <= 0) {
    outcome.status = QuoteStatus::NoAnswer;
    outcome.message = u"没有查询结果。";
    return outcome;
  }
  // The answer is copied because the buffer is freed on return.
  outcome.answer = std::string(answer);
  return outcome;
}

std::u16string quoteTimeText(int minDays, int maxDays) {
  // When neither bound is positive the time is left blank; 3 and 5 give "3 - 5 天", and a single
  // positive bound still prints both numbers.
  if (minDays <= 0 && maxDays <= 0) return {};
  return ascii(util::formatInteger(minDays) + " - " + util::formatInteger(maxDays)) + u" 天";
}

std::u16string quoteRemarkText(std::string_view remarkGbk) {
  std::u16string text;
  for (char16_t c : wide(remarkGbk)) {
    if (c == u'\t') {
      text += u"\r\n";
    } else {
      text += c;
    }
  }
  return text;
}

std::u16string quoteTitle(const QuoteRequest& request) {
  return u"客户报价查询结果[" + wide(request.destination) + u"," + ascii(util::formatFixed(request.weightKg, 3)) +
         u"kg," + std::u16string(store::nameOf(store::NameTable::ItemType, request.itemType)) + u"]";
}

std::u16string quoteDetailText(const QuoteLine& line) {
  std::u16string text = u"类别:" + wide(line.kindName) + u"\r\n运费:" + ascii(util::formatFixed(line.freight, 2)) +
                        u"\r\n时效:" + quoteTimeText(line.minDays, line.maxDays);
  if (!line.remark.empty()) text += u"\r\n--- 备注 ---\r\n" + quoteRemarkText(line.remark);
  return text;
}

std::u16string quoteFormCheck(std::string_view destinationGbk, double weightKg) {
  const std::string_view trimmed = util::trimmedText(destinationGbk);
  if (trimmed.empty()) return u"在线价格查询：\r\n目的地不能为空。";
  // The negated comparison also rejects a NaN weight.
  if (!(weightKg > 0.001)) return u"在线价格查询：\r\n必须提供重量。";
  return {};
}

std::string quotePageUrl(std::string_view host, std::string_view siteId, const QuoteRequest& request) {
  if (request.destination.find('\a') != std::string::npos || request.destination.find('\n') != std::string::npos)
    return {};
  std::string url = "http://" + std::string(host) + server::endpoints::kPriceQuery + "&w=";
  // Only unreserved ASCII is kept; every other byte becomes "%" and two upper-case hex digits, so
  // a space is "%20" and each byte of a GBK character is encoded separately.
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto encode = [&](std::string_view text) {
    for (char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_' ||
          c == '.' || c == '~') {
        url += ch;
      } else {
        url += '%';
        url += kHex[c >> 4];
        url += kHex[c & 15];
      }
    }
  };
  encode(siteId);
  // The item type and weight are formatted numbers, so they are appended without encoding.
  url += "&itype=" + util::formatInteger(request.itemType) + "&fweight=" + util::formatFixed(request.weightKg, 3) +
         "&cdes=";
  encode(request.destination);
  return url;
}

}  // namespace orvane::lookup
