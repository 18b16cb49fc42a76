// A print template's definition text as a print run loads it from the home's template folder,
// then the label layout read from it and the lookups the runs make. The first input byte picks
// the template kind. Every cell the definition or a label position yields must be addressable.
#include <cstdlib>
#include <memory>

#include "fuzz_support.h"
#include "print/label.h"
#include "print/template_definition.h"
#include "util/encoding.h"

using namespace orvane;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void requireCell(const std::optional<print::CellRef>& cell) { require(!cell || cell->valid()); }

// Keys the print runs look up (UTF-8 here, GBK in the file).
constexpr const char* kKeys[] = {"打印份数", "打印页数", "方向", "宽", "像素宽", "像素高", "二维码宽", "掩码",
                                 "条码不要字符", "条码位图放大倍数", "横向标签个数", "纵向标签个数",
                                 "物品明细打印最大条数", "物品第二组右移列数", "路由组成定义", "内单条码宽"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const print::TemplateKind kind = print::kTemplateKinds[data[0] % print::kTemplateKinds.size()];
  const std::string base = "DATA_MODEL/" + std::string(print::templatePrefix(kind)) + "T";
  fuzz::writeScratch("home/" + base + ".txt", data + 1, size - 1);
  static const std::uint8_t workbook[] = {'x'};
  fuzz::writeScratch("home/" + base + ".xls", workbook, sizeof workbook);
  const std::string home = (fuzz::scratchDir() / "home").string();

  auto definition = std::make_shared<print::TemplateDefinition>(kind, "T");
  if (!definition->load(home)) std::abort();  // both files are there and small
  for (const auto& h : definition->headerCells()) {
    require(h.cell.valid());
    require(!h.text.empty() && h.text.size() <= 255);
  }
  for (const auto& f : definition->fieldCells()) {
    require(f.cell.valid());
    require(f.name.size() <= 255);
    requireCell(definition->fieldCell(f.name));
  }
  for (const char* utf8 : kKeys) {
    const std::string key = util::utf16ToGbk(util::utf8ToUtf16(utf8));
    (void)definition->intValue(key);
    require(definition->textValue(key).size() < 255);
    (void)definition->textValueWide(key);
    requireCell(definition->cellValue(key));
    (void)definition->sectionText(key);
  }
  (void)definition->matchesRestrictions("EMS", "US");

  print::LabelLayout layout;
  require(layout.parse(definition));
  require(layout.capacity() >= 1 && layout.capacity() <= 400);
  for (int field = 0; field < static_cast<int>(print::kConsignmentFieldCount); ++field)
    for (int position = 0; position < layout.capacity(); position += std::max(1, layout.capacity() - 1))
      requireCell(layout.cellOfField(field, position));
  return 0;
}
