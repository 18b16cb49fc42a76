#pragma once
// Local tables in a temporary directory, consignments to put in them, the reference data of
// one express kind, and a reader of the argument list of a procedure call that knows nothing
// of how the client writes it (a literal tokenizer: texts between quotes, a doubled quote
// inside one, everything else up to the next top-level comma).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/auto_reset_event.h"
#include "server/base_data.h"
#include "store/records.h"
#include "store/tables.h"
#include "test_support.h"
#include "util/encoding.h"

namespace orvane::records::test_support {

inline std::string g(std::u16string_view text) { return util::utf16ToGbk(text); }

// The six tables, open, with the table lock set.
struct LocalTables {
  LocalTables() {
    auto open = [this](auto& table) {
      EXPECT_GE(table.openTable(dir / std::remove_reference_t<decltype(table)>::kFileName), 0);
    };
    open(t.contacts);
    open(t.shipments);
    open(t.goods);
    open(t.pieces);
    open(t.checks);
    open(t.xoo);
    t.lock.set();
  }
  test::TempDir dir;
  store::Tables t;
};

inline store::GoodsLine goodsLine(std::string_view name, std::string_view unit, int quantity, double price,
                                  std::string_view alias, double weight) {
  store::GoodsLine g{};
  store::setText(g.cgoods, name);
  store::setText(g.cunit, unit);
  g.iquantity = quantity;
  g.fprice = price;
  store::setText(g.cgoodsa, alias);
  g.fgweight = weight;
  return g;
}

inline store::PieceWeight piece(int l, int w, int h, int grams, int percent, std::string_view goods, int quantity,
                                int priceCents) {
  store::PieceWeight p{};
  p.ilong = l;
  p.iwidth = w;
  p.iheight = h;
  p.iweight = grams;
  p.npercent = static_cast<std::uint8_t>(percent);
  store::setText(p.cgoods, goods);
  p.iquantity = quantity;
  p.iprice = priceCents;
  return p;
}

// A consignment the server double takes: kind 国际EMS to the United States.
inline store::ShipmentRecord consignment(std::string_view num) {
  store::ShipmentRecord r{};
  r.DATE_YEAR = 2024;
  r.DATE_MONTH = 3;
  r.DATE_DAY = 5;
  r.ITEMTYPE = 1;
  r.LANGUAGE = 2;
  r.PAYWAY = 1;
  r.QUANTITY = 1;
  r.ITEM = 1;
  r.WEIGHT = 1.5;
  store::setText(r.EMSKIND, std::string_view(g(u"国际EMS")));
  store::setText(r.DES, std::string_view(g(u"美国")));
  store::setText(r.NUM, num);
  store::setText(r.SNAME, std::string_view("Li Lei"));
  store::setText(r.RNAME, std::string_view("John Smith"));
  store::setText(r.MONEY, std::string_view("USD"));
  return r;
}

// Appends the consignment and its children under the table lock; its new id.
inline std::int32_t addConsignment(store::Tables& t, store::ShipmentRecord r, std::vector<store::GoodsLine> goods = {},
                                   std::vector<store::PieceWeight> pieces = {}) {
  platform::EventGuard guard(t.lock);
  r.id = 0;
  if (t.shipments.append(r) <= 0) return 0;
  for (auto& line : goods) {
    line.parent = r.id;
    t.goods.append(line);
  }
  for (auto& p : pieces) {
    p.parent = r.id;
    t.pieces.append(p);
  }
  return r.id;
}

// One express kind offered for entry: code "EMS", name 国际EMS.
inline std::shared_ptr<const server::BaseData> emsOnly() {
  auto data = std::make_shared<server::BaseData>();
  server::ExpressKind kind;
  kind.code = "EMS";
  kind.name = g(u"国际EMS");
  data->mutableKinds().push_back(kind);
  data->resetOfferedKinds();
  return data;
}

struct CallArgument {
  bool text = false;
  std::string value;  // a text without its quotes and with doubled quotes made single
};

// The procedure name and arguments of an envelope's "{?=CALL tarvo.dbo.NAME(...)}\a" payload;
// nullopt when the envelope does not have that shape.
struct Call {
  std::string procedure;
  std::vector<CallArgument> args;
};
inline std::optional<Call> readCall(std::string_view envelope) {
  const std::size_t data = envelope.find("<DATA>");
  constexpr std::string_view kEnd = "</DATA>\n";
  if (data == std::string_view::npos || envelope.size() < kEnd.size() ||
      envelope.substr(envelope.size() - kEnd.size()) != kEnd)
    return std::nullopt;
  std::string_view p = envelope.substr(data + 6, envelope.size() - kEnd.size() - data - 6);
  constexpr std::string_view kHead = "{?=CALL tarvo.dbo.";
  if (p.substr(0, kHead.size()) != kHead) return std::nullopt;
  p.remove_prefix(kHead.size());
  Call call;
  const std::size_t open = p.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  call.procedure = std::string(p.substr(0, open));
  std::size_t i = open + 1;
  for (;;) {
    CallArgument arg;
    if (i < p.size() && p[i] == '\'') {
      arg.text = true;
      ++i;
      for (;;) {
        if (i >= p.size()) return std::nullopt;
        if (p[i] == '\'') {
          if (i + 1 < p.size() && p[i + 1] == '\'') {
            arg.value += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        arg.value += p[i++];
      }
    } else {
      while (i < p.size() && p[i] != ',' && p[i] != ')') arg.value += p[i++];
    }
    call.args.push_back(arg);
    if (i >= p.size()) return std::nullopt;
    if (p[i] == ',') {
      ++i;
      continue;
    }
    // The closing parenthesis must end the call.
    if (p.substr(i) != ")}\a") return std::nullopt;
    return call;
  }
}

}  // namespace orvane::records::test_support
