// The readers of the statement gateway's answers over any text: the one-value layout, the row
// layout and the tagged layout (chosen by the first byte), and the redirect and host:port
// texts that move the gateway. Views point into the answer, the counts keep to their limits,
// and a copied tag text fits its field, terminated and cut at a whole character. In one more
// choice the target writes the rows itself and they must come back as written.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "server/envelope.h"
#include "server/gateway.h"
#include "util/gbk_bytes.h"

using namespace orvane;

namespace {

void check(bool promise) {
    if (!promise) std::abort();
}

bool inside(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void oneValue(std::string_view answer) {
    std::string value;
    if (server::readOneValue(answer, value)) {
        check(!value.empty() && value.size() <= server::kOneValueCapacity);
        check(value.back() != '\r' && value.back() != '\n' && value.back() != server::kItemEnd);
    }
    (void)server::answerCode(answer);
}

void rows(std::string_view answer, std::size_t maxRows) {
    server::RowAnswer out;
    if (!server::readRowAnswer(answer, out, maxRows)) return;
    check(!out.rows.empty() && out.rows.size() <= maxRows && out.total > 0);
    for (const auto& row : out.rows)
        for (std::string_view field : row) check(inside(field, answer));
}

// Rows a server writes from the input's pieces (0x01 between rows, 0x00 between fields, with
// the layout's own separators taken out) come back as those fields, every non-empty row.
void rowRoundTrip(std::string_view input) {
    std::vector<std::vector<std::string>> written(1, std::vector<std::string>(1));
    for (char c : input) {
        if (c == '\x01') written.emplace_back(1);
        else if (c == '\0') written.back().emplace_back();
        else if (c != '\n' && c != server::kItemEnd) written.back().back().push_back(c);
    }
    std::string answer = std::to_string(written.size() + 1) + "\n3\n\a";
    std::vector<std::vector<std::string>> expected;
    for (const auto& fields : written) {
        std::string row;
        for (std::size_t i = 0; i < fields.size(); ++i) row += (i > 0 ? "\n" : "") + fields[i];
        answer += row + '\a';
        if (!row.empty()) expected.push_back(fields);
    }
    server::RowAnswer out;
    check(server::readRowAnswer(answer, out) == !expected.empty());
    check(out.total == static_cast<int>(written.size() + 1) && (expected.empty() || out.page == 3));
    if (expected.empty()) return;
    check(out.rows.size() == expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r) {
        check(out.rows[r].size() == expected[r].size());
        for (std::size_t f = 0; f < expected[r].size(); ++f) check(out.rows[r][f] == expected[r][f]);
    }
}

void tagged(std::string_view answer) {
    for (std::string_view tag : {"<NUM>", "<ID>", "<RADDR>", "<WEIGHT>", "<A>"}) {
        (void)server::tagInt(answer, tag);
        (void)server::tagDouble(answer, tag);
        check(inside(server::tagText(answer, tag), answer));
        for (std::size_t capacity : {1u, 2u, 5u, 32u}) {
            char field[33];
            std::memset(field, 'x', sizeof field);
            const std::size_t copied = server::tagText(answer, tag, field, capacity);
            check(copied < capacity && field[copied] == '\0');
            check(util::gbkCutLength(std::string_view(field, copied), copied) == copied);
        }
    }
}

void addresses(std::string_view text) {
    server::GatewayEndpoint to;
    if (server::parseRedirect(text, to)) check(to.host.size() >= 7 && to.host.size() <= 15 && to.port >= 80);
    server::GatewayEndpoint hostPort;
    if (server::parseHostPort(text, hostPort)) check(!hostPort.host.empty() && hostPort.port >= 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view answer = fuzz::asText(data + 1, size - 1);
    if (data[0] & 0x80) {
        rowRoundTrip(answer);
        return 0;
    }
    switch (data[0] % 5) {
    case 0: oneValue(answer); break;
    case 1: rows(answer, SIZE_MAX); break;
    case 2: rows(answer, 1 + data[0] / 5 % 4); break;
    case 3: tagged(answer); break;
    default: addresses(answer); break;
    }
    return 0;
}
