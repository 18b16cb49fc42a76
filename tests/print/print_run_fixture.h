#pragma once
// A print run's surroundings for the tests of label and invoice runs: a home directory, a
// recording workbook factory, templates made from definition texts, and records kept in
// memory.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "print/print_context.h"
#include "print/recording_workbook.h"
#include "print/template_files.h"
#include "store/settings.h"
#include "test_support.h"
#include "util/encoding.h"

namespace orvane::print::test {

// GBK of a UTF-8 text (the sources are UTF-8; records and definitions are GBK).
inline std::string G(std::string_view utf8) { return util::utf16ToGbk(util::utf8ToUtf16(utf8)); }

// Records by identifier; the ones in `missing` cannot be obtained.
class MemoryRecords : public RecordSource {
 public:
  std::map<std::int32_t, PrintConsignment> records;
  std::set<std::int32_t> missing;
  std::vector<std::int32_t> marked;

  std::optional<PrintConsignment> obtain(const PrintSource& source, std::string& error) override {
    auto it = records.find(source.id);
    if (it == records.end() || missing.count(source.id)) {
      error = "record " + std::to_string(source.id) + " is gone";
      return std::nullopt;
    }
    PrintConsignment c = it->second;
    c.fromServer = source.fromServer();
    return c;
  }
  bool markPrinted(std::int32_t localId) override {
    marked.push_back(localId);
    return true;
  }
  std::optional<std::int32_t> findLocal(const std::string&, bool) override { return std::nullopt; }

  // A consignment with NUM "<number>" and `pieces` pieces.
  store::ShipmentRecord& add(std::int32_t id, const std::string& number, int pieces = 1) {
    PrintConsignment c;
    c.record.id = id;
    c.record.ITEM = pieces;
    c.record.QUANTITY = 1;
    store::setText(c.record.NUM, number);
    records[id] = c;
    return records[id].record;
  }
};

// A definition text from UTF-8 lines joined with CR LF.
inline std::string definitionText(const std::vector<std::string>& lines, std::string_view end = "\r\n") {
  std::string text;
  for (const std::string& l : lines) text += l + std::string(end);
  return G(text);
}

inline std::shared_ptr<const TemplateDefinition> makeTemplate(TemplateKind kind, const std::string& name,
                                                              const std::string& gbkDefinition) {
  auto d = std::make_shared<TemplateDefinition>(kind, name);
  d->parse(gbkDefinition, "workbook bytes");
  return d;
}

class PrintRunFixture {
 public:
  PrintRunFixture() : templates(home.path()) {
    context.programDirectory = home.path() + "/";
    context.workbooks = factory.factory();
    context.templates = &templates;
    context.settings = &settings;
    context.records = &records;
  }

  // The text a finished workbook holds at (row, column), "" when nothing was written there.
  static std::string cellText(const RecordingFactory::Finished& f, int row, int column) {
    auto it = f.cells.find({row, column});
    return it == f.cells.end() ? std::string() : print::cellText(it->second);
  }
  static int count(const RecordingFactory::Finished& f, std::string_view prefix) {
    int n = 0;
    for (const std::string& c : f.calls) n += c.starts_with(prefix);
    return n;
  }
  static std::vector<std::string> callsStarting(const RecordingFactory::Finished& f, std::string_view prefix) {
    std::vector<std::string> out;
    for (const std::string& c : f.calls)
      if (c.starts_with(prefix)) out.push_back(c);
    return out;
  }

  orvane::test::TempDir home;
  RecordingFactory factory;
  TemplateSet templates;
  store::AppSettings settings;
  MemoryRecords records;
  PrintContext context;
};

}  // namespace orvane::print::test
