// Consignments from the command line: entry add, entry delete. Both work on the entry form's
// own model with the home's settings, tables, goods-name dictionary and reference-data cache,
// so a record is completed, checked and stored exactly as the window would do it, and a
// refusal carries the text the window would show.
#include <charconv>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "cli/output.h"
#include "cli/session_support.h"
#include "entry/consignment_form.h"
#include "platform/paths.h"
#include "server/base_data.h"
#include "store/batch_store.h"
#include "store/goods_dictionary.h"
#include "store/record_fields.h"
#include "store/settings.h"
#include "store/tables.h"
#include "util/encoding.h"
#include "util/file_io.h"
#include "util/numbers.h"
#include "util/utf.h"

namespace orvane::cli {
namespace {

using Json = nlohmann::ordered_json;  // keeps the order the fields were written in
using entry::FieldId;

// Input larger than this is not a consignment file.
constexpr std::size_t kMaxInputBytes = 256u << 20;

// UTF-8 is the command line's and JSON's encoding, and the form works in UTF-16. GBK appears only
// where the store or reference data is consulted.
std::string utf8(std::u16string_view text) { return util::utf16ToUtf8(text); }
std::u16string wide(std::string_view utf8Text) { return util::utf8ToUtf16(utf8Text); }

// ---- The home: what the form works with ------------------------------------------------

struct Home {
  // The form gets references to these members through context(), so a Home must outlive every form
  // built from it.
  store::Tables tables;
  entry::NumIndex numIndex;
  server::BaseDataStore baseData;
  store::AppSettings settings;
  store::GoodsDictionary dictionary;
  // Numbers for records saved without one: server series once logged in, else workstation
  // numbers (with the placeholder before a login).
  Numbering numbering{settings, baseData, &tables};

  // today is passed as a function, so the form asks for the date when it needs it. The numbering
  // hands the form its numbers by pointer.
  entry::FormContext context() {
    return entry::FormContext{tables, numIndex, baseData, settings, today, &numbering.numbers, nullptr, {}};
  }

  // tm_year counts years from 1900 and tm_mon months from 0, hence the two corrections;
  // localtime_r gives the local calendar date.
  static entry::LocalDate today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  }
};

// Opens the consignment tables of the home: for writing (created when absent), or, for a run
// that writes nothing, read-only when they exist (a missing table is an empty one).
bool openHome(const Context& context, Home& h, bool writable) {
  const std::string home = context.home();
  // Settings, the goods dictionary and the numbering are loaded even for a dry run, because
  // validation completes records exactly as a save would.
  h.settings.load(home);
  h.dictionary.load(home + "/DATA_SYS/" + store::GoodsDictionary::kFileName);
  h.numbering.load(home);
  const std::string data = home + "/DATA/";
  if (writable && !platform::makeDirectories(data)) {
    context.err << "创建数据目录失败!\n";
    return false;
  }
  // The same opening serves all three table types through a generic lambda, using each type's own
  // kFileName and kRecordLength.
  auto open = [&](auto& table) {
    const std::string path = data + std::remove_reference_t<decltype(table)>::kFileName;
    bool ok = true;
    if (writable) {
      ok = table.openTable(path) >= 0;
    } else {
      std::error_code ec;
      if (std::filesystem::exists(path, ec))
        ok = table.openReadOnly(path, std::remove_reference_t<decltype(table)>::kRecordLength) == 1;
    }
    if (!ok) context.err << table.errorText() << "\n";
    return ok;
  };
  // The tables open in this order, and the first failure stops the run with that table's message.
  if (!open(h.tables.shipments) || !open(h.tables.goods) || !open(h.tables.pieces)) return false;
  // The repairs of a killed writer go before anything is written.
  if (writable) {
    store::removeOrphanChildren(h.tables);
    store::finishChildReplacements(h.tables);
    store::removeChildrenOfRemoved(h.tables);
  }
  // The tables' lock is set only once all three are open and, for writing, repaired.
  h.tables.lock.set();
  return true;
}

// ---- Field names -------------------------------------------------------------------------

// What a consignment field name stands for on the form.
struct Target {
  // Box is a text box of the form. The four picks are set by index or name, and NotTyped is a
  // record field the form has no box for.
  enum Kind { Box, ItemType, Language, PayWay, Marked, NotTyped } kind = NotTyped;
  FieldId field = FieldId::NUM;  // for Box
};

// The record's field names as dump shows them, plus DATE (typed as the date box takes it).
const std::map<std::string, Target, std::less<>>& targets() {
  // The map is built once. Every shipment field first maps to NotTyped. A field whose offset
  // equals that of a form field definition becomes a Box for it. The date definition is reached
  // only as DATE, because continue skips its offset match. The four picks are then marked by name.
  static const std::map<std::string, Target, std::less<>> map = [] {
    std::map<std::string, Target, std::less<>> m;
    const auto fields = store::fieldsOf(store::TableKind::Shipments);
    for (const auto& f : fields) m[std::string(f.name)] = Target{};
    for (const entry::FieldDef& def : entry::fieldTable()) {
      if (def.kind == entry::FieldKind::Date) {
        m["DATE"] = Target{Target::Box, def.id};
        continue;
      }
      for (const auto& f : fields)
        if (f.offset == def.offset) m[std::string(f.name)] = Target{Target::Box, def.id};
    }
    // operator[] adds these names even when the record has no such field; their field member stays
    // NUM and is not used for these kinds.
    m["ITEMTYPE"].kind = Target::ItemType;
    m["LANGUAGE"].kind = Target::Language;
    m["PAYWAY"].kind = Target::PayWay;
    m["MARKED"].kind = Target::Marked;
    return m;
  }();
  return map;
}

// ---- Values ------------------------------------------------------------------------------

// A value as typed: JSON strings as they are, numbers in their shortest decimal form.
std::optional<std::string> textOf(const Json& v) {
  // Examples: "A1" stays "A1", 12 gives "12", 2.5 gives "2.5" (to_chars' shortest form), true
  // gives "1" and null gives an empty text. Arrays and objects give nullopt, which callers refuse.
  if (v.is_string()) return v.get_ref<const std::string&>();
  if (v.is_number_integer()) {
    return v.is_number_unsigned() ? std::to_string(v.get<std::uint64_t>()) : std::to_string(v.get<std::int64_t>());
  }
  if (v.is_number_float()) {
    char buffer[32];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, v.get<double>());
    return std::string(buffer, r.ptr);
  }
  if (v.is_boolean()) return std::string(v.get<bool>() ? "1" : "0");
  if (v.is_null()) return std::string();
  return std::nullopt;
}

// A number box may be left empty (it then counts as 0, as on the form); anything else in it
// must be a number.
bool numberOrEmpty(std::string_view text) {
  // The text is trimmed first, so "  " passes as empty and " 12.5 " is checked as "12.5".
  const std::u16string t = wide(text);
  return entry::trimmed(t).empty() || util::parseDecimal(entry::trimmed(t)).has_value();
}

struct Assignment {
  std::string name;
  std::string text;  // UTF-8
};

// One consignment to enter: field values, and what the goods, pieces and collect dialogs take.
struct Consignment {
  std::vector<Assignment> fields;
  const Json* goods = nullptr;
  const Json* pieces = nullptr;
  const Json* collect = nullptr;
};

// Why a consignment was not entered, as printed.
using Refusal = std::optional<std::string>;

// A form update that is not ok always carries the error whose text is printed.
Refusal formError(const entry::FormUpdate& update) {
  if (update.ok()) return std::nullopt;
  return utf8(update.error->text);
}

// A pick by index or by its name ("到付" or 2).
Refusal applyPick(entry::ConsignmentForm& form, const Assignment& a, store::NameTable table, Target::Kind kind) {
  int index = -1;
  // An in-range integer is taken as an index before any name is compared. So with three names, "2"
  // picks index 2, while "5" falls through to the name comparison.
  if (auto n = util::parseInteger(a.text); n && *n >= 0 && *n < store::nameCount(table)) index = static_cast<int>(*n);
  for (int i = 0; index < 0 && i < store::nameCount(table); ++i)
    if (store::nameOf(table, i) == entry::trimmed(wide(a.text))) index = i;
  if (index < 0) {
    std::string names;
    for (int i = 0; i < store::nameCount(table); ++i) names += (i ? ", " : "") + utf8(store::nameOf(table, i));
    // The refusal lists every name and the index range, e.g. "PAYWAY: not one of a, b, c (or 0-2):
    // x".
    return a.name + ": not one of " + names + " (or 0-" + std::to_string(store::nameCount(table) - 1) + "): " + a.text;
  }
  entry::FormValues& v = form.values();
  switch (kind) {
    case Target::ItemType: v.itemType = index; break;
    case Target::Language: v.language = index; break;
    // The pay way goes through the form's setter, while item type and language are plain values.
    case Target::PayWay: form.setPayWay(index); break;
    default: break;
  }
  return std::nullopt;
}

Refusal applyFields(entry::ConsignmentForm& form, const Home& h, const std::vector<Assignment>& fields) {
  std::vector<std::pair<const Assignment*, Target>> resolved;
  // Every name is resolved before anything is set, so an unknown or refused name leaves the form
  // untouched.
  for (const Assignment& a : fields) {
    auto it = targets().find(a.name);
    if (it == targets().end()) return "unknown field " + a.name;
    if (a.name == "AMOUNTC" || a.name == "GOODST" || a.name == "GOODSC")
      return a.name + " is an amount of the collect dialog: give it under \"collect\"";
    if (it->second.kind == Target::NotTyped) return a.name + " is not typed on the entry form";
    resolved.emplace_back(&a, it->second);
  }
  // given tells whether the record typed a box for this field itself.
  auto given = [&](FieldId id) {
    for (const auto& [a, t] : resolved)
      if (t.kind == Target::Box && t.field == id) return true;
    return false;
  };
  // A destination named exactly as in the reference data is picked, as Enter in its box
  // does: language, postcode, country, province and city follow it unless given as well.
  for (const auto& [a, t] : resolved) {
    if (t.kind != Target::Box || t.field != FieldId::DES) continue;
    auto data = h.baseData.current();
    // The typed name is trimmed and converted to GBK for the lookup. A name with no exact match
    // picks nothing, but its text is still typed into the box below.
    if (const server::Destination* d = data->destinationByName(util::utf16ToGbk(entry::trimmed(wide(a->text)))))
      form.pickDestination(*d);
  }
  // Picks and MARKED are applied in the order given, so a field named twice keeps its last valid
  // value; the first bad one refuses the record.
  for (const auto& [a, t] : resolved) {
    switch (t.kind) {
      case Target::ItemType:
        if (auto r = applyPick(form, *a, store::NameTable::ItemType, t.kind)) return r;
        break;
      case Target::Language:
        if (auto r = applyPick(form, *a, store::NameTable::Language, t.kind)) return r;
        break;
      case Target::PayWay:
        if (auto r = applyPick(form, *a, store::NameTable::PayWay, t.kind)) return r;
        break;
      case Target::Marked: {
        auto n = util::parseInteger(a->text);
        if (!n || (*n != 0 && *n != 1)) return a->name + ": 0 or 1, not " + a->text;
        form.values().marked = *n == 1;
        break;
      }
      default: break;
    }
  }
  for (const auto& [a, t] : resolved) {
    if (t.kind != Target::Box) continue;
    const entry::FieldKind kind = entry::fieldDef(t.field).kind;
    // Text and date boxes take anything. Every other box must hold a number or be empty, e.g.
    // "WEIGHT: not a number: abc".
    if (kind != entry::FieldKind::Text && kind != entry::FieldKind::Date && !numberOrEmpty(a->text))
      return a->name + ": not a number: " + a->text;
    form.setText(t.field, wide(a->text));
  }
  // A goods name the dictionary knows brings its English name and code, as a pick does.
  if (given(FieldId::GOODS) && !given(FieldId::GOODSA) && !given(FieldId::GCODEA)) {
    // The lookup uses the box's text as the form now holds it, after setText, trimmed and in GBK.
    const std::string name = util::utf16ToGbk(entry::trimmed(form.values()[FieldId::GOODS]));
    if (const auto* e = h.dictionary.findByChinese(name)) form.pickGoodsName(*e);
  }
  return std::nullopt;
}

// The members of one goods line or piece object, each into its box of the dialog.
struct Box {
  std::string_view name;
  std::u16string* text;
  bool number;
};

Refusal fillBoxes(const Json& object, std::string_view what, const std::vector<Box>& boxes,
                  std::set<std::string_view>* seen = nullptr) {
  // Keys are taken in the object's own order, since ordered_json keeps it. Each must name one of
  // the boxes, and the first bad key refuses, e.g. "goods 2.fprice: not a number: x".
  if (!object.is_object()) return std::string(what) + ": not an object";
  for (const auto& [key, value] : object.items()) {
    const Box* box = nullptr;
    for (const Box& b : boxes)
      if (b.name == key) box = &b;
    if (!box) return std::string(what) + ": unknown field " + key;
    std::optional<std::string> text = textOf(value);
    if (!text) return std::string(what) + "." + key + ": not a string or number";
    if (box->number && !numberOrEmpty(*text)) return std::string(what) + "." + key + ": not a number: " + *text;
    *box->text = wide(*text);
    // seen collects the members given, so dictionaryPick can tell a typed English name or code
    // from an empty one.
    if (seen) seen->insert(box->name);
  }
  return std::nullopt;
}

// The dictionary's English name and code for a goods name it knows, unless given.
void dictionaryPick(const Home& h, const std::set<std::string_view>& seen, std::u16string_view name,
                    std::u16string& alias, std::u16string& code) {
  // Giving either the English name or the first code leaves both as typed.
  if (seen.count("cgoodsa") || seen.count("cgcodea")) return;
  if (const auto* e = h.dictionary.findByChinese(util::utf16ToGbk(entry::trimmed(name)))) {
    alias = util::gbkToUtf16(e->english);
    code = util::gbkToUtf16(e->code);
  }
}

Refusal applyGoods(entry::ConsignmentForm& form, const Home& h, const Json& goods) {
  if (!goods.is_array()) return std::string("goods: not an array");
  // Each line is reset, filled, completed from the dictionary and added to the editor. A line the
  // editor rejects refuses the record with its number, e.g. "goods 3: ...".
  entry::GoodsLinesEditor editor = form.goodsEditor();
  for (std::size_t i = 0; i < goods.size(); ++i) {
    const std::string what = "goods " + std::to_string(i + 1);
    editor.resetFields();
    entry::GoodsEdit& e = editor.edit();
    std::set<std::string_view> seen;
    if (auto r = fillBoxes(goods[i], what,
                           {{"cgoods", &e.name, false},
                            {"cunit", &e.unit, false},
                            {"iquantity", &e.quantity, true},
                            {"fprice", &e.price, true},
                            {"cgoodsa", &e.alias, false},
                            {"cgcodea", &e.codeA, false},
                            {"cgcodeb", &e.codeB, false},
                            {"cgcodec", &e.codeC, false},
                            {"fgcustom", &e.custom, true},
                            {"fgcrate", &e.rate, true},
                            {"fgweight", &e.weight, true}},
                           &seen))
      return r;
    dictionaryPick(h, seen, e.name, e.alias, e.codeA);
    if (auto error = editor.addOrUpdate()) return what + ": " + utf8(error->text);
  }
  // The lines reach the form only here, after all of them passed, through the form's own
  // acceptance and its error.
  return formError(form.acceptGoods(editor));
}

Refusal applyPieces(entry::ConsignmentForm& form, const Home& h, const Json& pieces, bool itemGiven) {
  if (!pieces.is_array()) return std::string("pieces: not an array");
  // Read every piece first: the dialog is opened for the number of pieces of the consignment.
  std::vector<entry::PieceEdit> edits(pieces.size());
  std::int64_t total = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string what = "pieces " + std::to_string(i + 1);
    entry::PieceEdit& e = edits[i];
    std::set<std::string_view> seen;
    if (auto r = fillBoxes(pieces[i], what,
                           {{"ilong", &e.length, true},
                            {"iwidth", &e.width, true},
                            {"iheight", &e.height, true},
                            {"weight", &e.weight, true},
                            {"npercent", &e.percent, true},
                            {"copies", &e.add, true},
                            {"cgoods", &e.goods, false},
                            {"cgoodsa", &e.alias, false},
                            {"cgcodea", &e.codeA, false},
                            {"cgcodeb", &e.codeB, false},
                            {"cgcodec", &e.codeC, false},
                            {"iquantity", &e.quantity, true},
                            {"iprice", &e.price, true},
                            {"fgcustom", &e.custom, true},
                            {"fgcrate", &e.rate, true}},
                           &seen))
      return r;
    dictionaryPick(h, seen, e.goods, e.alias, e.codeA);
    auto copies = util::parseInteger(e.add);
    // copies must be an integer of at least 1 and at most entry::kMaxPieces.
    if (!copies || *copies < 1 || *copies > entry::kMaxPieces) return what + ".copies: 1 to 9999, not " + utf8(e.add);
    total += *copies;
  }
  // Example: pieces with copies 3 and 2 make total 5, which must not exceed entry::kMaxPieces
  // either.
  if (total > entry::kMaxPieces) return "pieces: more than " + std::to_string(entry::kMaxPieces);
  // The count of pieces is the consignment's ITEM; without one it is the pieces listed.
  std::int32_t item = 0;
  // ITEM is read from the form as the fields left it; common FIELD=VALUE assignments count as
  // given too.
  entry::readInteger(entry::fieldDef(FieldId::ITEM), form.values()[FieldId::ITEM], item);
  if (!itemGiven) {
    // With the totals above and no ITEM, ITEM becomes 5. ITEM=4 refuses with "pieces: 5 pieces for
    // ITEM 4", while ITEM=6 is accepted.
    form.setText(FieldId::ITEM, entry::showInteger(total));
  } else if (total > item) {
    return "pieces: " + std::to_string(total) + " pieces for ITEM " + std::to_string(item);
  }
  entry::PiecesEditor editor = form.piecesEditor();
  for (std::size_t i = 0; i < edits.size(); ++i) {
    const std::string what = "pieces " + std::to_string(i + 1);
    // Each stored piece goes through the dialog's own check: reentered, overwritten with what was
    // read, then confirmed.
    editor.reenterPiece();
    editor.edit() = edits[i];
    entry::PieceOutcome outcome = editor.confirmPiece();
    if (outcome.error) return what + ": " + utf8(*outcome.error);
    // A piece the dialog confirms without storing it had neither weight nor volume to keep.
    if (!outcome.stored) return what + ": no weight and no volume";
  }
  form.acceptPieces(editor);
  return std::nullopt;
}

Refusal applyCollect(entry::ConsignmentForm& form, const Json& collect) {
  // Only these three amounts may appear in the collect object; the editor's confirm decides
  // whether they fit together.
  entry::CollectEditor editor = form.collectEditor();
  if (auto r = fillBoxes(collect, "collect",
                         {{"AMOUNTC", &editor.amountc, true},
                          {"GOODST", &editor.goodst, true},
                          {"GOODSC", &editor.goodsc, true}}))
    return r;
  std::optional<entry::InputError> error;
  std::optional<entry::CollectAmounts> amounts = editor.confirm(error);
  // A confirm that fails without an error prints an empty refusal line.
  if (!amounts) return utf8(error ? error->text : std::u16string());
  form.acceptCollect(*amounts);
  return std::nullopt;
}

// Fills a fresh form as a clerk would: the boxes, then the goods, pieces and collect dialogs.
Refusal fill(entry::ConsignmentForm& form, const Home& h, const Consignment& c) {
  if (auto r = applyFields(form, h, c.fields)) return r;
  if (c.goods)
    if (auto r = applyGoods(form, h, *c.goods)) return r;
  if (c.pieces) {
    bool itemGiven = false;
    // ITEM counts as given when it came from FIELD=VALUE or from the record's own fields, since
    // both are in c.fields.
    for (const Assignment& a : c.fields) itemGiven = itemGiven || a.name == "ITEM";
    if (auto r = applyPieces(form, h, *c.pieces, itemGiven)) return r;
  }
  if (c.collect)
    if (auto r = applyCollect(form, *c.collect)) return r;
  return std::nullopt;
}

// ---- Input -------------------------------------------------------------------------------

// Reports where a text stops being JSON.
struct ErrorFinder : nlohmann::json_sax<Json> {
  std::string message;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    message = e.what();
    return false;
  }
};

bool readInput(const std::string& source, std::string& text, std::ostream& err) {
  if (source == "-") {
    // Standard input is read whole, without the size limit that applies to files.
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return true;
  }
  // A file may hold up to kMaxInputBytes, which is 256 << 20 bytes, i.e. 256 MiB.
  switch (util::readFileBytes(source, kMaxInputBytes, text)) {
    case util::ReadOutcome::Read: return true;
    case util::ReadOutcome::Missing: err << source << ": no such file\n"; return false;
    case util::ReadOutcome::Failed: err << source << ": cannot be read\n"; return false;
  }
  return false;
}

// goods, pieces and collect are kept as pointers into the parsed input, which must outlive the
// Consignment. Every other key becomes an assignment after the common ones.
Refusal consignmentOf(const Json& object, Consignment& c) {
  if (!object.is_object()) return std::string("not an object");
  for (const auto& [key, value] : object.items()) {
    if (key == "goods") {
      c.goods = &value;
    } else if (key == "pieces") {
      c.pieces = &value;
    } else if (key == "collect") {
      c.collect = &value;
    } else {
      std::optional<std::string> text = textOf(value);
      if (!text) return key + ": not a string or number";
      c.fields.push_back({key, *text});
    }
  }
  return std::nullopt;
}

// ---- Commands ----------------------------------------------------------------------------

struct EntryAdd final : Command {
  std::string json;
  bool dryRun = false;
  std::vector<std::string> assignments;
  std::string account;

  void declare(CLI::App& c) override {
    c.add_option("--json", json, "consignments from a JSON file (- for standard input)")->type_name("FILE|-");
    c.add_flag("--dry-run", dryRun, "check only: prints valid<TAB>NUM, stores nothing");
    c.add_option("FIELD=VALUE", assignments, "a field as dump names it (DATE as typed)");
    c.add_option("--account", account, "log in first, so that records without NUM draw server numbers")
        ->type_name("ACCOUNT");
  }

  int run(Context& context) override {
    std::vector<Assignment> common;
    for (const std::string& a : assignments) {
      const std::size_t eq = a.find('=');
      // The split is at the first '='. "A=" gives an empty value and "A=b=c" gives "b=c", but "=x"
      // has no name and is refused.
      if (eq == std::string::npos || eq == 0) {
        context.err << "orvane-cli entry add: FIELD=VALUE expected, not " << a << "\n";
        return kWrongLine;
      }
      common.push_back({a.substr(0, eq), a.substr(eq + 1)});
    }
    if (json.empty() && common.empty()) {
      context.err << "orvane-cli entry add: give --json FILE or FIELD=VALUE\n";
      return kWrongLine;
    }

    Json input;
    std::vector<const Json*> objects;
    if (!json.empty()) {
      std::string text;
      if (!readInput(json, text, context.err)) return kFailure;
      // The parse does not throw; a failure yields a discarded value, and the text is parsed once
      // more only to report where it breaks.
      input = Json::parse(text, nullptr, false);
      if (input.is_discarded()) {
        ErrorFinder finder;
        Json::sax_parse(text, &finder, nlohmann::detail::input_format_t::json, true, false);
        context.err << json << ": malformed JSON: " << finder.message << "\n";
        return kFailure;
      }
      // An array gives one record per element. Anything else is one record, and a non-object
      // element is refused later as "record N: not an object".
      if (input.is_array()) {
        for (const Json& o : input) objects.push_back(&o);
      } else {
        objects.push_back(&input);
      }
    }

    Home home;
    // A dry run opens the tables read-only, so it writes nothing to the home.
    if (!openHome(context, home, !dryRun)) return kFailure;
    if (!account.empty() && !home.numbering.login(context, account)) return kFailure;
    // Numbers are kept in GBK, the store's encoding, so two records of one dry run with the same
    // NUM are caught as the stored table would catch them.
    std::set<std::string> numbersChecked;  // a dry run stores nothing, so it remembers
    // With only FIELD=VALUE there is one record made of the common fields alone.
    const std::size_t count = objects.empty() ? 1 : objects.size();
    for (std::size_t i = 0; i < count; ++i) {
      Consignment c;
      c.fields = common;  // FIELD=VALUE applies to every record, before its own fields
      Refusal refusal;
      if (!objects.empty()) refusal = consignmentOf(*objects[i], c);
      // Each record starts from a fresh form, so nothing carries over from the record before.
      entry::ConsignmentForm form(home.context(), false);
      if (!refusal) refusal = fill(form, home, c);
      if (!refusal) {
        // The dry run validates without saving; a save returns the stored record, whose id and NUM
        // are printed.
        const entry::FormUpdate update = dryRun ? form.validate() : form.save();
        refusal = formError(update);
        const std::u16string num(entry::trimmed(form.values()[FieldId::NUM]));
        if (!refusal && dryRun && !numbersChecked.insert(util::utf16ToGbk(num)).second)
          refusal = utf8(entry::kDuplicateNumText);
        if (!refusal && dryRun) writeRow(context.out, {"valid", utf8(num)});
        if (!refusal && !dryRun) {
          const store::ShipmentRecord& r = *update.savedRecord;
          writeRow(context.out, {"saved", std::to_string(r.id), util::utf16ToUtf8(util::gbkToUtf16(store::getText(r.NUM)))});
        }
      }
      // Example: 5 records with record 3 refused gives "records 4 to 5 not entered"; with record 4
      // refused, "record 5 not entered"; with the last refused, no such line. Records before the
      // refused one stay stored.
      if (refusal) {
        if (!objects.empty()) context.err << "record " << i + 1 << ": ";
        context.err << *refusal << "\n";
        if (i + 2 == count) context.err << "record " << count << " not entered\n";
        if (i + 2 < count) context.err << "records " << i + 2 << " to " << count << " not entered\n";
        return kFailure;
      }
    }
    return kSuccess;
  }
};

struct EntryDelete final : Command {
  std::int32_t id = 0;

  void declare(CLI::App& c) override {
    // CLI::PositiveNumber rejects zero and negative identifiers before run.
    c.add_option("ID", id, "the record's identifier")->required()->check(CLI::PositiveNumber);
  }

  int run(Context& context) override {
    Home home;
    if (!openHome(context, home, true)) return kFailure;
    entry::ConsignmentForm form(home.context(), false);
    // The record is loaded into the form first, so the deletion goes through the form's own checks
    // and takes its goods lines and pieces with it.
    if (auto r = formError(form.loadRecord(id))) {
      context.err << *r << "\n";
      return kFailure;
    }
    const entry::FormUpdate update = form.deleteShown();
    // A removal is reported even when the update also carries an error. The exit status is success
    // only with a removed id and no error.
    if (update.removedId) writeRow(context.out, {"deleted", std::to_string(*update.removedId)});
    if (auto r = formError(update)) {
      context.err << *r << "\n";
      return kFailure;
    }
    return update.removedId ? kSuccess : kFailure;
  }
};

}  // namespace

void addEntryCommands(Commands& commands) {
  // Each subcommand is registered under the entry group; the text after the first newline of a
  // description is its longer help.
  CLI::App& group = commands.group("entry",
                                   "consignments: add, delete\n"
                                   "add: enter consignments as the entry form does; delete: remove one with its goods\n"
                                   "lines and pieces.");
  commands.add<EntryAdd>(
      group, "add",
      "enter consignments as the entry form does\n"
      "Each record starts as a new record of the entry form (the home's settings, reference data and goods\n"
      "dictionary), takes FIELD=VALUE (field names as dump shows them; DATE as typed; ITEMTYPE, LANGUAGE,\n"
      "PAYWAY by index or name) and the fields of its JSON object, then its goods lines, pieces and collect\n"
      "amounts through the dialogs' checks, and is saved with the form's checks. JSON: an object or an array\n"
      "of objects; values are strings as typed or numbers; \"goods\": [{cgoods, cunit, iquantity, fprice,\n"
      "cgoodsa, cgcodea, cgcodeb, cgcodec, fgcustom, fgcrate, fgweight}], \"pieces\": [{ilong, iwidth, iheight,\n"
      "weight (kg), npercent, copies, cgoods, cgoodsa, cgcodea, cgcodeb, cgcodec, iquantity, iprice, fgcustom,\n"
      "fgcrate}], \"collect\": {AMOUNTC, GOODST, GOODSC}. FIELD=VALUE applies to every record, before its JSON.\n"
      "A record without NUM gets a waybill number as on the form: from the kind's server series after a login\n"
      "(--account; password from ORVANE_PASSWORD), else a workstation number (XXXXX before a login).\n"
      "Prints saved<TAB>ID<TAB>NUM per record (valid<TAB>NUM with --dry-run). The first refused record ends\n"
      "the run with the form's message (records before it stay stored) and exit status 1.");
  commands.add<EntryDelete>(group, "delete",
                            "delete a record with its goods lines and pieces\n"
                            "Removes record ID with its goods lines and pieces; prints deleted<TAB>ID.");
}

}  // namespace orvane::cli
