#pragma once
// Goods definitions: the workbook ParseGoods.xls of the home directory maps a second goods code
// (the marketplace's product identifier) to the goods data customs needs, and the tidy of the
// list ("!整理所有记录物品信息") completes the stored consignments and goods lines from it.
//
// The workbook: row 1, column A reads "物品乙码"; every row below, up to the last used row, is
// one definition: key (second code), description, alias, first code, third code, unit price,
// weight per unit in kilograms, tax rate, spare text. Rows without a key, with a key already
// defined above, with a key too long to match any stored code, or without a description are
// skipped. Texts are cut at whole characters to their fields.
//
// The tidy writes the tables in place under the table lock and writes them back once at the
// end (records first, as every batch does). Nothing throws.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/tables.h"

namespace orvane::import {

inline constexpr char kGoodsDefinitionsFile[] = "ParseGoods.xls";
inline constexpr std::u16string_view kGoodsDefinitionsHeader = u"物品乙码";

struct GoodsDefinition {
  std::string key;          // GBK, at most 62 bytes
  std::string description;  // GBK, at most 254 bytes; never empty
  std::string alias;        // 254
  std::string codeA;        // 62
  std::string codeC;        // 62
  double unitPrice = 0;     // used when at least 0.01
  double weight = 0;        // kilograms per unit, used when at least 0.001
  double taxRate = 0;       // used when at least 0.001
  std::string spare;        // 254
};

class GoodsDefinitions {
 public:
  // Adds a definition; false (nothing added) for an empty or repeated key or no description.
  bool add(GoodsDefinition definition);
  // The definition of a key (exact comparison), or nullptr.
  const GoodsDefinition* find(std::string_view key) const;
  const std::vector<GoodsDefinition>& all() const { return list_; }
  std::size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }

 private:
  std::vector<GoodsDefinition> list_;
  std::unordered_map<std::string, std::size_t> byKey_;
};

struct GoodsDefinitionsLoad {
  GoodsDefinitions definitions;
  int skipped = 0;      // rows skipped (no key, repeated key, no description)
  std::string error;    // UTF-8: why the workbook could not be read; empty when it was read
};

// Reads a goods definition workbook (.xls or .xlsx). A workbook whose first cell is not the
// header loads nothing (without an error).
GoodsDefinitionsLoad loadGoodsDefinitions(const std::string& path);

struct GoodsTidyResult {
  int consignments = 0;  // consignments changed
  int goodsLines = 0;    // goods lines changed
  bool written = true;   // false: the changes are in the tables but their write-back failed
};

// Completes every stored consignment whose second code is defined, then every stored goods
// line whose second code is defined. Takes the table lock itself.
GoodsTidyResult tidyGoods(store::Tables& tables, const GoodsDefinitions& definitions);

// "共整理 %d 条外物品，%d 条内件物品。"
std::u16string goodsTidyMessage(const GoodsTidyResult& result);

}  // namespace orvane::import
