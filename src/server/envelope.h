#pragma once
// The request envelope of the statement gateway, its operation codes, the texts of the
// server's return codes, and the readers of the three answer layouts.
//
// An envelope is one line of GBK text:
//   <WER>w</WER><WCID>site</WCID><AC>account</AC><OP>op</OP><ID>id</ID><NUMBER>n</NUMBER>
//   <LCID>locale</LCID><RAND>period</RAND>[<TS>ms</TS>]<DATA>payload</DATA>\n
// The payload usually ends with the byte 0x07, the terminator of a payload item.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/gateway_protocol.h"

namespace orvane::server {

inline constexpr char kItemEnd = '\a';  // 0x07 ends a statement, a list of lines, a row

// The login values every envelope carries. Texts are GBK. Not logged in: empty account and
// work period 0.
struct EnvelopeContext {
    std::string siteId;        // WCID
    std::string account;       // AC
    std::uint32_t localeId = 0;  // LCID
    std::int32_t workPeriod = 0;  // RAND
};

// The operation table is shared with the server double (util/gateway_protocol.h); these names
// are the client's view of it.
using Op = util::GatewayOp;
using OperationInfo = util::GatewayOperation;

// The table entry of an operation; nullptr for codes outside 0..14. `wer` is the variant the
// client sends; the price query (9) is also sent with `otherWer` from the quote window.
inline const OperationInfo* operationInfo(int op) { return util::gatewayOperation(op); }

struct RequestEnvelope {
    unsigned wer = 1;
    int op = 0;
    std::int32_t id = 0;
    std::int32_t number = 0;
    std::optional<std::uint32_t> timestamp;  // TS, number request only
    std::string_view payload;                // DATA, GBK, usually ending with 0x07
};

// The envelope text for `request` with the login values of `context`.
std::string formatEnvelope(const EnvelopeContext& context, const RequestEnvelope& request);
// The common form without TS.
std::string formatEnvelope(const EnvelopeContext& context, unsigned wer, int op, std::int32_t id,
                           std::int32_t number, std::string_view payload);
// The number-request form, with TS (milliseconds since the workstation started).
std::string formatEnvelope(const EnvelopeContext& context, unsigned wer, int op, std::int32_t id,
                           std::int32_t number, std::uint32_t timestamp, std::string_view payload);

// Message for a return code of the server; codes without a text give "未知错误(Ret:%d)".
std::u16string returnCodeText(int code);

// True for the codes that mean the login has lapsed (-13, -15).
bool loginLapsed(int code);

// The return code at the start of an answer: a signed decimal read from the first byte
// (0 when there is none).
int answerCode(std::string_view answer);

// One-value answer ("1\n" and the value). The value (trailing CR, LF and 0x07 dropped) must
// be 1 to 32 bytes long. Returns true and the value, or false.
inline constexpr std::size_t kOneValueCapacity = 32;
bool readOneValue(std::string_view answer, std::string& value);

// Row answer: total on the first line, page on the second, rows after the first 0x07, each
// ending with 0x07, fields separated by line feeds. The views point into the answer.
struct RowAnswer {
    int total = 0;
    int page = 0;
    std::vector<std::vector<std::string_view>> rows;
};
// True when the answer has rows; false for a total of 0 or below, or a missing line feed or
// 0x07 (the no-matching-records case; `out.total` still holds the first number). At most
// `maxRows` rows are taken; a last piece without its 0x07 is not a row.
bool readRowAnswer(std::string_view answer, RowAnswer& out, std::size_t maxRows = SIZE_MAX);

// Tagged answers: each field as 0x07 "<TAG>" value "</TAG>" 0x07. The tag is found byte-exact
// anywhere in the answer. Numbers are read from the first byte of the value without regard to
// the locale (0 when the tag is absent); a text runs to the closing tag (to the end of the
// answer when it has none) and is empty when the tag is absent.
int tagInt(std::string_view answer, std::string_view tag);
double tagDouble(std::string_view answer, std::string_view tag);
std::string_view tagText(std::string_view answer, std::string_view tag);
// Copies the text of a tag into a field of `capacity` bytes: at most capacity - 1 bytes, cut
// at a whole GBK character, NUL-terminated. Returns the bytes copied.
std::size_t tagText(std::string_view answer, std::string_view tag, char* field, std::size_t capacity);

}  // namespace orvane::server
