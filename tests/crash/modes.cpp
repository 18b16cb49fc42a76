// The writers the campaign kills, one Mode each. Every mode keeps what its children
// acknowledged across kills, so a later kill is checked against everything acknowledged before.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>

#include "app/application.h"
#include "campaign.h"
#include "entry/consignment_form.h"
#include "import/goods_definitions.h"
#include "import/import_config.h"
#include "import/importer.h"
#include "import_files.h"
#include "platform/prompter.h"
#include "records/batch_ops.h"
#include "records/upload_job.h"
#include "records/upload_support.h"
#include "scale/weighing.h"
#include "util/encoding.h"
#include "util/utf.h"

namespace orvane::crash {
namespace {

// A fixed day, so every child of every round dates its consignments and imports the same way
// whatever the clock says; FormContext and ImportServices take the function itself and call it
// when they need the day.
entry::LocalDate campaignDay() { return entry::LocalDate{2024, 3, 5}; }

// Only the home differs between modes; the runtime directory and the server double's address come
// from the shared setting, and every other start-up option keeps its default.
app::StartupOptions optionsFor(const Setting& setting, const std::string& home) {
  app::StartupOptions o;
  o.home = home;
  o.runtimeDir = setting.runtimeDir;
  o.server = setting.server;
  return o;
}

// The child's start-up, as the client's: the home opened (with its repairs) and the reference
// data loaded. Ends the child when start-up fails.
void startChild(app::Application& a, const Setting& setting, const std::string& home, const Reporter& r) {
  // The "X" line is written before _exit so it reaches the parent; _exit skips destructors and
  // atexit handlers, and exit code 3 keeps a failed start-up apart from the 4 the modes use for a
  // failed write.
  if (a.initInstance(optionsFor(setting, home)) != app::StartResult::Started) {
    r.line("X start-up failed");
    ::_exit(3);
  }
  // Called here without a login; UploadMode logs in afterwards and calls it a second time.
  a.afterLogin();
}

// Ids in the snapshot's order: ScaleMode cycles over them in this order and BatchMode changes and
// deletes in it.
std::vector<std::int32_t> idsOf(const Snapshot& s) {
  std::vector<std::int32_t> ids;
  for (const store::ShipmentRecord& r : s.shipments) ids.push_back(r.id);
  return ids;
}

// sscanf leaves v at 0 when the text holds no leading number, so "17" gives 17 while "" or "R"
// gives 0.
int toInt(const std::string& text) {
  int v = 0;
  std::sscanf(text.c_str(), "%d", &v);
  return v;
}

// ImportMode passes "0" here, so a run killed before its first acknowledged batch counts as zero
// rows.
std::string lastOr(const std::vector<std::string>& v, const std::string& fallback) {
  return v.empty() ? fallback : v.back();
}

// The begun write the kill cut off: the last "B" when it has no "A" after it. Works for
// modes whose acknowledgement repeats the begin line's payload.
std::optional<std::string> inFlight(const RunResult& run) {
  // Begins and acknowledgements alternate, so equal counts mean the last write finished: "B x", "A
  // x", "B y" gives two begun and one done, and "y" is returned.
  const std::vector<std::string> begun = run.tagged('B');
  const std::vector<std::string> done = run.tagged('A');
  if (begun.empty() || begun.size() == done.size()) return std::nullopt;
  return begun.back();
}

// Every round calls this before reopening the home: the kill is counted even when the child ended
// by itself, and a problem the run reported is kept under the round's label.
void noteRun(const RunResult& run, const std::string& when, Tally& tally) {
  ++tally.kills;
  if (run.finished) ++tally.finished;
  tally.acknowledged += static_cast<long>(run.tagged('A').size());
  if (!run.problem.empty()) tally.failures.push_back(when + ": " + run.problem);
}

// ---- the entry form: new consignments with goods lines and pieces, and edits of them -----
// Every other consignment saved is opened again at once and edited as a clerk does: its goods
// lines rewritten in the goods dialog (stored at the dialog's OK), its pieces reweighed in the
// pieces dialog (stored with the save). The edit is generation 1: goods names end in "@1" and
// pieces weigh 10 g more; the child acknowledges the save of the edit ("A E k").
class FormMode final : public Mode {
 public:
  // Also the value main compares against --mode, and the label at the head of each tally line.
  const char* name() const override { return "form"; }
  bool prepare(const Setting& setting, std::string& problem) override {
    // The home is copied once; its consignments pile up over all of this mode's rounds and are
    // checked again after each later kill.
    home_ = setting.root + "/form";
    if (!copyTree(setting.templateHome, home_)) problem = "cannot copy the prepared home";
    return problem.empty();
  }
  void round(const Setting& setting, std::mt19937& rng, Tally& tally) override {
    // tally.kills is raised only later, in noteRun, hence the +1 for a 1-based kill label.
    const std::string when = std::string(name()) + " kill " + std::to_string(tally.kills + 1);
    // The child goes on numbering from the first serial no earlier child began, so no number is
    // saved twice.
    const int start = next_;
    const RunResult run = killRun(
        [&](const Reporter& r) {
          platform::ScriptedPrompter quiet;
          app::Application a(quiet);
          startChild(a, setting, home_, r);
          entry::FormContext context{a.tables(), a.numIndex(), a.baseData(), a.settings(), campaignDay, nullptr,
                                     nullptr, {}};
          entry::ConsignmentForm form(context, false);
          // Written once start-up is done and before the first save.
          r.line("R");
          // No exit condition: the child ends only when it is killed or when a save or edit fails.
          for (int k = start;; ++k) {
            (void)form.resetForNew();
            fill(form, k);
            // The begin line comes before the save, so a kill inside the save leaves a "B N k"
            // with no "A N k" after it.
            r.line("B N " + std::to_string(k));
            const entry::FormUpdate u = form.save();
            // The stored record's id is needed for the edit that may follow, so a save without it
            // counts as a failure too.
            if (!u.ok() || !u.savedRecord) {
              r.line("X save of " + std::to_string(k) + ": " + (u.error ? util::utf16ToUtf8(u.error->text) : ""));
              ::_exit(4);
            }
            r.line("A N " + std::to_string(k));
            // Only even serials that have goods lines or pieces are edited: k = 3 never is, and k
            // = 4 is edited unless goodsOf(4) and piecesOf(4) are both zero.
            if (k % 2 == 0 && goodsOf(k) + piecesOf(k) > 0) {
              r.line("B E " + std::to_string(k));
              if (auto why = edit(form, u.savedRecord->id, k)) {
                r.line("X edit of " + std::to_string(k) + ": " + *why);
                ::_exit(4);
              }
              r.line("A E " + std::to_string(k));
            }
          }
        },
        rng, 12, 40000);
    noteRun(run, when, tally);
    // The save and the edit left begun but unacknowledged at the kill; -1 means none, since a
    // later acknowledgement clears them.
    int cutNew = -1, cutEdit = -1;
    for (const std::string& l : run.lines) {
      int k = 0;
      // next_ moves past every begun number, acknowledged or not, because a cut-off save may
      // already be stored under it.
      if (std::sscanf(l.c_str(), "B N %d", &k) == 1) {
        cutNew = k;
        next_ = std::max(next_, k + 1);
      } else if (std::sscanf(l.c_str(), "A N %d", &k) == 1) {
        // A new consignment holds generation 0 in both its goods lines and its pieces.
        generation_[k] = {0, 0};
        cutNew = -1;
      } else if (std::sscanf(l.c_str(), "B E %d", &k) == 1) {
        cutEdit = k;
      } else if (std::sscanf(l.c_str(), "A E %d", &k) == 1) {
        // An acknowledged edit moves both goods lines and pieces to generation 1.
        generation_[k] = {1, 1};
        cutEdit = -1;
      }
    }

    Snapshot s;
    std::string problem;
    // The home is opened afresh, as a client would open it after the kill, and its tables are read
    // into s.
    if (!reopen(setting, home_, s, problem)) {
      tally.failures.push_back(when + ": " + problem);
      return;
    }
    // The map returned goes from record id to this mode's serial; records checkWhole rejects are
    // already in the failures.
    const std::map<std::int32_t, int> stored = checkWhole(s, kPrefix, when, tally.failures, tally.checks);
    std::set<int> present;
    for (const auto& [id, k] : stored) present.insert(k);
    // Every acknowledged consignment, from this round or any earlier one, must still be stored.
    for (const auto& [k, generation] : generation_) {
      ++tally.checks;
      if (!present.count(k)) tally.failures.push_back(when + ": saved consignment " + numberOf(kPrefix, k) + " lost");
    }
    // A stored consignment must have been acknowledged, or be the one save the kill cut off.
    for (int k : present) {
      ++tally.checks;
      if (!generation_.count(k) && k != cutNew)
        tally.failures.push_back(when + ": consignment " + numberOf(kPrefix, k) + " stored but never saved");
    }
    // A save cut off may have landed: it counts from now on.
    if (present.count(cutNew)) generation_[cutNew] = {0, 0};

    // The goods lines and the pieces of each consignment are one generation each: the one
    // acknowledged, or either for the edit that was cut off.
    std::map<std::int32_t, std::set<int>> goodsGenerations, pieceGenerations;
    // The generation is read from the "@n" suffix of the goods name: "G4-1@1" gives 1, and a name
    // without '@' gives 0.
    for (const store::GoodsLine& g : s.goods) {
      const std::string goodsName(store::getText(g.cgoods));
      const std::size_t at = goodsName.find('@');
      const std::int32_t parent = g.parent;  // a packed field: copied before it is bound to a reference
      goodsGenerations[parent].insert(at == std::string::npos ? 0 : std::atoi(goodsName.c_str() + at + 1));
    }
    // A piece's generation is its weight above the serial's base weight in steps of 10 g: the base
    // weight gives 0 and base + 10 g gives 1.
    for (const store::PieceWeight& p : s.pieces) {
      const std::int32_t parent = p.parent;
      const auto owner = stored.find(parent);
      if (owner == stored.end()) continue;  // reported by checkWhole
      const std::int32_t grams = p.iweight;
      pieceGenerations[parent].insert((grams - pieceGrams(owner->second)) / 10);
    }
    // The goods lines of an edit are stored at the goods dialog's OK, its pieces with the save:
    // an edit cut off between them leaves each set whole, of different generations.
    for (const auto& [id, k] : stored) {
      // Goods lines are judged first, then pieces; a consignment with none of a kind has no entry
      // in that map and is not judged for it.
      for (const bool goods : {true, false}) {
        const auto& generations = goods ? goodsGenerations : pieceGenerations;
        const auto found = generations.find(id);
        if (found == generations.end()) continue;
        ++tally.checks;
        const std::set<int>& g = found->second;
        // A reference, so a cut-off edit that landed raises the stored generation for later
        // rounds; operator[] adds a {0, 0} entry for a serial not tracked yet.
        int& acknowledged = goods ? generation_[k].first : generation_[k].second;
        // A single generation equal to the acknowledged one is the ordinary case.
        if (g.size() == 1 && *g.begin() == acknowledged) continue;
        // Only the consignment whose edit was cut off may show generation 1 without an
        // acknowledgement, and only if all its lines of that kind do; a mix such as {0,1} fails.
        if (g.size() == 1 && k == cutEdit && *g.begin() == 1) {
          acknowledged = 1;  // the cut-off edit landed
          continue;
        }
        tally.failures.push_back(when + ": consignment " + numberOf(kPrefix, k) + " holds " +
                                 (goods ? "goods lines" : "pieces") + " of edits " + describe(g) + ", acknowledged " +
                                 std::to_string(acknowledged));
      }
    }
  }

 private:
  // The prefix this mode's consignment numbers are built with by numberOf and read back with by
  // checkWhole.
  static constexpr const char* kPrefix = "CF";

  // Joins the generations found with commas, for example {0,1} as "0,1".
  static std::string describe(const std::set<int>& g) {
    std::string out;
    for (int v : g) out += (out.empty() ? "" : ",") + std::to_string(v);
    return out;
  }
  // Grams as a kilogram text with three decimals: 1510 gives "1.510" and 40 gives "0.040".
  static std::u16string kilogramsOf(std::int32_t grams) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%03d", grams / 1000, grams % 1000);
    return util::utf8ToUtf16(text);
  }
  // "G4-0" for the first goods line of serial 4 as first saved and "G4-0@1" after the edit; the
  // check reads the generation back from the suffix.
  static std::u16string goodsName(int k, int j, int generation) {
    return util::utf8ToUtf16("G" + std::to_string(k) + "-" + std::to_string(j) +
                             (generation > 0 ? "@" + std::to_string(generation) : ""));
  }
  // goodsOf(k) lines with quantities 1, 2, …; the loop stops at the first addOrUpdate that returns
  // true.
  static void addGoods(entry::GoodsLinesEditor& goods, int k, int generation) {
    for (int j = 0; j < goodsOf(k); ++j) {
      goods.resetFields();
      goods.edit().name = goodsName(k, j, generation);
      goods.edit().unit = util::utf8ToUtf16(unitOf(k));
      goods.edit().quantity = util::utf8ToUtf16(std::to_string(j + 1));
      if (goods.addOrUpdate()) return;
    }
  }

  // Only the number, the receiver name, the goods lines and the pieces depend on k; the other
  // fields are the same for every consignment.
  static void fill(entry::ConsignmentForm& form, int k) {
    using entry::FieldId;
    form.setText(FieldId::EMSKIND, u"国际EMS");
    form.setText(FieldId::NUM, util::utf8ToUtf16(numberOf(kPrefix, k)));
    form.setText(FieldId::RNAME, util::utf8ToUtf16(receiverOf(k)));
    form.setText(FieldId::RPHONE, u"13800000000");
    form.setText(FieldId::RADDR, u"1 Market Street");
    form.setText(FieldId::DES, u"美国");
    if (goodsOf(k) > 0) {
      entry::GoodsLinesEditor goods = form.goodsEditor();
      addGoods(goods, k, 0);
      (void)form.acceptGoods(goods);
    }
    // All pieces are entered through one confirmation that carries the base weight and the piece
    // count in `add`.
    if (piecesOf(k) > 0) {
      form.setText(FieldId::ITEM, util::utf8ToUtf16(std::to_string(piecesOf(k))));
      entry::PiecesEditor pieces = form.piecesEditor();
      pieces.edit().weight = kilogramsOf(pieceGrams(k));
      pieces.edit().add = util::utf8ToUtf16(std::to_string(piecesOf(k)));
      (void)pieces.confirmPiece();
      (void)form.acceptPieces(pieces);
    }
  }

  // Opens stored consignment `id` (serial k) and saves it with its edited goods lines and
  // pieces; why it failed, or nothing.
  static std::optional<std::string> edit(entry::ConsignmentForm& form, std::int32_t id, int k) {
    // The stored record is loaded back into the same form, as a clerk reopens a saved consignment.
    if (const entry::FormUpdate u = form.loadRecord(id); !u.ok()) return "load: " + util::utf16ToUtf8(u.error->text);
    if (goodsOf(k) > 0) {
      entry::GoodsLinesEditor goods = form.goodsEditor();
      // Row 0 is removed until none is left, so the edited set holds generation 1 names only.
      while (!goods.rows().empty()) {
        goods.select(0);
        goods.removeSelected();
      }
      addGoods(goods, k, 1);
      // The edit's goods lines are stored here, so a failure ends the edit with its reason before
      // the pieces are touched.
      if (const entry::FormUpdate u = form.acceptGoods(goods); !u.ok())
        return "goods: " + util::utf16ToUtf8(u.error->text);
    }
    if (piecesOf(k) > 0) {
      entry::PiecesEditor pieces = form.piecesEditor();
      // Each piece is selected by its index and reweighed 10 g heavier, for example 1500 g to 1510
      // g, which the check reads as generation 1.
      for (int p = 0; p < piecesOf(k); ++p) {
        pieces.select(p);
        pieces.edit().weight = kilogramsOf(pieceGrams(k) + 10);
        if (!pieces.confirmPiece().stored) return "piece " + std::to_string(p) + " not confirmed";
      }
      (void)form.acceptPieces(pieces);
    }
    // The pieces are stored with this save; a kill between acceptGoods and here leaves new goods
    // lines with old pieces, which the check allows only for the cut edit.
    if (const entry::FormUpdate u = form.save(); !u.ok()) return "save: " + util::utf16ToUtf8(u.error->text);
    return std::nullopt;
  }

  std::string home_;
  // Serials start at 1 and never go back, across all rounds.
  int next_ = 1;
  // Acknowledged consignments: the edit their goods lines and their pieces hold.
  std::map<int, std::pair<int, int>> generation_;
};

// ---- import batches of a CSV file ----------------------------------------------------------
class ImportMode final : public Mode {
 public:
  const char* name() const override { return "import"; }
  bool prepare(const Setting& setting, std::string& problem) override {
    // The CSV is written once; importCsvText also fills expected_ with each row's number, goods
    // names and quantities.
    csv_ = setting.root + "/rows.csv";
    if (!test::writeBytes(csv_, test::importCsvText(kRows, &expected_))) problem = "cannot write the CSV file";
    return problem.empty();
  }
  void round(const Setting& setting, std::mt19937& rng, Tally& tally) override {
    const std::string when = std::string(name()) + " kill " + std::to_string(tally.kills + 1);
    // Every import starts from an empty home: the file's numbers would be duplicates otherwise.
    const std::string home = setting.root + "/import";
    std::error_code ec;
    // The error_code form does not throw, so a home that is not there yet, as in the first round,
    // is no error.
    std::filesystem::remove_all(home, ec);
    if (!copyTree(setting.templateHome, home)) {
      tally.failures.push_back(when + ": cannot copy the prepared home");
      return;
    }
    const RunResult run = killRun(
        [&](const Reporter& r) {
          platform::ScriptedPrompter quiet;
          app::Application a(quiet);
          startChild(a, setting, home, r);
          // The formats are the ones the prepared home received from writeImportFormats; the child
          // looks for the one named CSV20.
          const import::ImportFormats formats = import::loadImportFormats(home, false);
          const import::ImportFormat* format = nullptr;
          for (const import::ImportFormat& f : formats.formats)
            if (f.displayName == u"CSV20") format = &f;
          if (!format) {
            r.line("X no import format CSV20");
            ::_exit(4);
          }
          import::ImportTemplate base = import::templateFromSettings(a.settings(), *a.baseData().current(), campaignDay());
          import::ImportServices services{home, a.tables(), a.numIndex(), a.baseData(), a.settings(), &a.numbers(),
                                          campaignDay, [] { return std::string("2024-03-05 10:00:00"); }, {}};
          import::ImportControl control;
          // "R" is written once, at the first progress report of the storing phase, not while the
          // file is still being read.
          bool storing = false;
          control.progress = [&](const import::ImportProgress& p) {
            if (p.phase == import::ImportProgress::Phase::Storing && !storing) {
              storing = true;
              r.line("R");
            }
          };
          int stored = 0;
          // Each stored batch reports the running total, so the last "A" line is the number of
          // rows acknowledged: kImportBatch after one batch, 2 × kImportBatch after two.
          control.batchStored = [&](const std::vector<std::int32_t>& ids) {
            stored += static_cast<int>(ids.size());
            r.line("A " + std::to_string(stored));
          };
          const import::ImportResult result = import::runImport(csv_, *format, base, {}, services, control);
          // A child left to finish must store every row; anything less is a failure of its own.
          if (result.stored != kRows) {
            r.line("X the import stored " + std::to_string(result.stored) + " of " + std::to_string(kRows) + ": " +
                   util::utf16ToUtf8(result.endMessage));
            ::_exit(4);
          }
        },
        rng, kRows / import::kImportBatch - 1, 25000);
    noteRun(run, when, tally);
    // The last acknowledged total, or 0 when no batch was acknowledged before the kill.
    const int acknowledged = toInt(lastOr(run.tagged('A'), "0"));

    Snapshot s;
    std::string problem;
    if (!reopen(setting, home, s, problem)) {
      tally.failures.push_back(when + ": " + problem);
      return;
    }
    check(s, acknowledged, when, tally);
  }

 private:
  // Several whole batches and a part one, so kills land between acknowledged batches too.
  static constexpr int kRows = 3 * import::kImportBatch + import::kImportBatch / 4;

  // The stored consignments are the file's first rows in whole batches, each with exactly its
  // row's goods lines; every batch acknowledged is there.
  void check(const Snapshot& s, int acknowledged, const std::string& when, Tally& tally) const {
    // Failures are labelled with the round; one snapshot can add several.
    auto fail = [&](const std::string& what) { tally.failures.push_back(when + ": " + what); };
    const int count = static_cast<int>(s.shipments.size());
    ++tally.checks;
    // Fewer stored rows than acknowledged means an acknowledged batch was lost.
    if (count < acknowledged) fail(std::to_string(acknowledged) + " rows acknowledged, " + std::to_string(count) + " stored");
    // Only the last, partial batch may leave a count that is not a multiple of kImportBatch, and
    // then only when every row was stored.
    if (count % import::kImportBatch != 0 && count != kRows) fail(std::to_string(count) + " rows is no whole number of batches");
    std::map<std::int32_t, int> rowOf;
    // Record i must be row i + 1 of the file, so rows stored out of order or skipped show up here.
    for (int i = 0; i < count && i < kRows; ++i) {
      ++tally.checks;
      const store::ShipmentRecord& r = s.shipments[static_cast<std::size_t>(i)];
      if (store::getText(r.NUM) != expected_[static_cast<std::size_t>(i)].num)
        fail("record " + std::to_string(i) + " is not row " + std::to_string(i + 1) + ": " +
             std::string(store::getText(r.NUM)));
      const std::int32_t id = r.id;
      rowOf[id] = i;
    }
    // Goods lines grouped by their parent id, keeping the snapshot's order within each
    // consignment.
    std::map<std::int32_t, std::vector<store::GoodsLine>> goodsOf;
    for (const store::GoodsLine& g : s.goods) {
      ++tally.checks;
      const std::int32_t parent = g.parent;
      if (!rowOf.count(parent)) fail("goods line without its consignment " + std::to_string(parent));
      goodsOf[parent].push_back(g);
    }
    // No row of the file has pieces, so any piece at all is a fault.
    if (!s.pieces.empty()) fail("pieces in an import of rows without pieces");
    for (const auto& [id, row] : rowOf) {
      ++tally.checks;
      const test::ImportRowExpectation& e = expected_[static_cast<std::size_t>(row)];
      // operator[] yields an empty vector for a consignment with no goods lines, so it is compared
      // as zero lines.
      const std::vector<store::GoodsLine>& lines = goodsOf[id];
      if (lines.size() != e.goodsUtf8.size()) {
        fail("row " + e.num + " has " + std::to_string(lines.size()) + " goods lines");
        continue;
      }
      // The stored goods text is GBK and is decoded before it is compared with the UTF-8
      // expectation; the quantity must match as well.
      for (std::size_t j = 0; j < lines.size(); ++j)
        if (util::utf16ToUtf8(util::gbkToUtf16(store::getText(lines[j].cgoods))) != e.goodsUtf8[j] ||
            lines[j].iquantity != e.quantities[j])
          fail("row " + e.num + ": goods line " + std::to_string(j) + " torn");
    }
  }

  std::string csv_;
  std::vector<test::ImportRowExpectation> expected_;
};

// ---- upload: accepted records leave the home and are on the server -------------------------
class UploadMode final : public Mode, private records::UploadObserver {
 public:
  const char* name() const override { return "upload"; }
  bool prepare(const Setting& setting, std::string& problem) override {
    // One home for all upload rounds: what is not uploaded stays and is offered again next round.
    home_ = setting.root + "/upload";
    if (!copyTree(setting.templateHome, home_)) problem = "cannot copy the prepared home";
    return problem.empty();
  }
  void round(const Setting& setting, std::mt19937& rng, Tally& tally) override {
    const std::string when = std::string(name()) + " kill " + std::to_string(tally.kills + 1);
    std::string problem;
    // Enough local consignments for a batch to be cut off.
    Snapshot before;
    // The home is read before the child runs, to see how many consignments are still waiting.
    if (!reopen(setting, home_, before, problem)) {
      tally.failures.push_back(when + ": " + problem);
      return;
    }
    int waiting = 0;
    // Stuck consignments will be refused as duplicates again, so they are not counted as work
    // waiting.
    for (const store::ShipmentRecord& r : before.shipments)
      waiting += stuck_.count(serialOf(kPrefix, store::getText(r.NUM))) ? 0 : 1;
    // Tops the home up to kLocal uploadable consignments: 24 local of which 3 stuck gives 21
    // waiting and 3 seeded.
    const int missing = kLocal - waiting;
    if (missing > 0) {
      // Seeds serials next_ to next_ + missing - 1, both inclusive.
      if (!seed(setting, home_, kPrefix, next_, next_ + missing - 1, problem)) {
        tally.failures.push_back(when + ": " + problem);
        return;
      }
      // Each new serial is unsettled until the check sees it leave the home.
      for (int k = next_; k < next_ + missing; ++k) unsettled_.insert(k);
      next_ += missing;
    }

    const RunResult run = killRun(
        [&](const Reporter& r) {
          platform::ScriptedPrompter quiet;
          app::Application a(quiet);
          startChild(a, setting, home_, r);
          // Uploading needs a session, unlike the other modes, hence this login and the second
          // afterLogin.
          if (!a.loginWith(u"demo", u"demo", quiet)) {
            r.line("X login failed");
            ::_exit(4);
          }
          a.afterLogin();
          std::vector<std::int32_t> ids;
          {
            // The ids and numbers are read under the tables' lock; numbers_ is filled in the
            // child, where result() uses it to turn an id into its number.
            platform::EventGuard guard(a.tables().lock);
            for (int i = 0; i < a.tables().shipments.count(); ++i) {
              const store::ShipmentRecord* rec = a.tables().shipments.at(i);
              ids.push_back(rec->id);
              numbers_[rec->id] = std::string(store::getText(rec->NUM));
            }
          }
          // Set before job.run, because result() writes through it.
          reporter_ = &r;
          records::UploadJob job(records::UploadServices{a.tables(), a.gateway(), &a.numbers(), &a.numIndex(), {}, {}});
          records::StatementContext context;
          context.session = *a.session().currentLogin();
          context.envelope = server::envelopeContext(context.session, a.settings().siteId,
                                                     static_cast<std::uint32_t>(a.localeId()));
          r.line("R");
          // This object is the observer: each record's outcome comes back through result() as an
          // "A" or "D" line, or as an "X" line and exit code 4.
          job.run(records::UploadKind::Consignments, ids, context, a.baseData().current(), *this);
        },
        rng, 16, 30000);
    noteRun(run, when, tally);

    Snapshot s;
    if (!reopen(setting, home_, s, problem)) {
      tally.failures.push_back(when + ": " + problem);
      return;
    }
    const std::map<std::int32_t, int> stored = checkWhole(s, kPrefix, when, tally.failures, tally.checks);
    std::set<int> local;
    for (const auto& [id, k] : stored) local.insert(k);
    std::set<int> accepted;
    // The serials the server accepted during this run, from the numbers in the "A" lines.
    for (const std::string& num : run.tagged('A')) accepted.insert(serialOf(kPrefix, num));
    // The server had taken these before an earlier kill: they stay in the home, refused as
    // duplicates, and are on the server once (checked below when they leave).
    for (const std::string& num : run.tagged('D')) stuck_.insert(serialOf(kPrefix, num));
    // An accepted consignment must have been removed from the home.
    for (int k : accepted) {
      ++tally.checks;
      if (local.count(k))
        tally.failures.push_back(when + ": " + numberOf(kPrefix, k) + " accepted but still in the home");
    }
    // Never lost both ways: whatever left the home is on the server, once, whole.
    for (auto it = unsettled_.begin(); it != unsettled_.end();) {
      const int k = *it;
      if (local.count(k) && !accepted.count(k)) {
        ++it;
        continue;
      }
      tally.checks += 2;
      const std::string num = numberOf(kPrefix, k);
      // Exactly one row on the server for the number; an empty result is shown as "?".
      const auto onServer =
          records::test_support::serverValue(setting.serverDb, "SELECT COUNT(*) FROM rec_pre_input WHERE cnum=?", {num});
      if (onServer != "1") {
        tally.failures.push_back(when + ": " + num + " left the home but the server holds it " +
                                 onServer.value_or("?") + " times");
      } else {
        // The server's goods lines for that number must be as many as the seeded consignment has.
        const auto goods = records::test_support::serverValue(
            setting.serverDb,
            "SELECT COUNT(*) FROM rec_pre_input_goods WHERE iid=(SELECT iid FROM rec_pre_input WHERE cnum=?)", {num});
        if (goods != std::to_string(goodsOf(k)))
          tally.failures.push_back(when + ": " + num + " reached the server with " + goods.value_or("?") +
                                   " goods lines");
      }
      // erase returns the next element, which keeps the loop valid.
      it = unsettled_.erase(it);
    }
  }

 private:
  static constexpr const char* kPrefix = "CU";
  static constexpr int kLocal = 24;

  // The child's reports: an accepted record is acknowledged by its number.
  void progress(int, int) override {}
  // Outcomes by code: above zero accepted, -2 refused as a duplicate, anything else ends the
  // child.
  void result(std::int32_t id, int code, records::BuildFailure) override {
    const std::string& num = numbers_[id];
    if (code > 0) {
      reporter_->line("A " + num);
    } else if (code == -2) {
      reporter_->line("D " + num);
    } else {
      // A duplicate is the record that was in flight at the last kill; anything else is a fault.
      reporter_->line("X " + num + " refused with " + std::to_string(code));
      ::_exit(4);
    }
  }
  // Nothing is checked at the end of the job: only the per-record outcomes matter.
  void finished(const records::UploadSummary&) override {}

  std::string home_;
  int next_ = 1;
  std::set<int> unsettled_;  // seeded, not yet seen on the server
  std::set<int> stuck_;      // in the home and on the server: refused as duplicates
  std::map<std::int32_t, std::string> numbers_;  // the child's: id to NUM
  const Reporter* reporter_ = nullptr;
};

// ---- scale weights written into consignments --------------------------------------------
class ScaleMode final : public Mode {
 public:
  const char* name() const override { return "scale"; }
  bool prepare(const Setting& setting, std::string& problem) override {
    // Seeded once in prepare; every round writes weights into the same kCount consignments.
    home_ = setting.root + "/scale";
    if (!copyTree(setting.templateHome, home_) ) {
      problem = "cannot copy the prepared home";
      return false;
    }
    if (!seed(setting, home_, kPrefix, 1, kCount, problem)) return false;
    Snapshot s;
    if (!reopen(setting, home_, s, problem)) return false;
    // The ids are learnt from the reopened home, and each starts as acknowledged at 1500 g, the
    // weight this mode expects of a freshly seeded record.
    ids_ = idsOf(s);
    for (std::int32_t id : ids_) grams_[id] = 1500;
    return true;
  }
  void round(const Setting& setting, std::mt19937& rng, Tally& tally) override {
    const std::string when = std::string(name()) + " kill " + std::to_string(tally.kills + 1);
    // The step count goes on across rounds, so the sequence of (id, grams) writes is one fixed
    // sequence broken only by kills.
    const long start = step_;
    const RunResult run = killRun(
        [&](const Reporter& r) {
          platform::ScriptedPrompter quiet;
          app::Application a(quiet);
          startChild(a, setting, home_, r);
          r.line("R");
          for (long i = start;; ++i) {
            // Step i writes ids_[i % ids_.size()] with gramsAt(i); with 30 ids, step 31 writes the
            // second id again.
            const std::int32_t id = ids_[static_cast<std::size_t>(i) % ids_.size()];
            const std::string what = std::to_string(id) + " " + std::to_string(gramsAt(i));
            r.line("B " + what);
            const scale::WriteResult w = scale::writeWeight(a.tables(), id, gramsAt(i));
            // A write is a failure when it does not report success or carries any error text.
            if (!w.ok() || !w.error.empty()) {
              r.line("X weight of " + what + ": " + util::utf16ToUtf8(w.error));
              ::_exit(4);
            }
            r.line("A " + what);
          }
        },
        rng, 30, 3000);
    noteRun(run, when, tally);
    // Every begun write counts, including one cut off, so its step is never written again.
    step_ += static_cast<long>(run.tagged('B').size());
    // Acknowledged writes in order; a later write to the same id overwrites the earlier one.
    for (const std::string& a : run.tagged('A')) {
      int id = 0, grams = 0;
      std::sscanf(a.c_str(), "%d %d", &id, &grams);
      grams_[id] = grams;
    }
    std::int32_t cutId = 0;
    int cutGrams = 0;
    // cutId stays 0 when the last write was acknowledged.
    if (const auto cut = inFlight(run)) std::sscanf(cut->c_str(), "%d %d", &cutId, &cutGrams);

    Snapshot s;
    std::string problem;
    if (!reopen(setting, home_, s, problem)) {
      tally.failures.push_back(when + ": " + problem);
      return;
    }
    checkWhole(s, kPrefix, when, tally.failures, tally.checks);
    ++tally.checks;
    // The writer changes weights only, so the number of consignments must stay as seeded.
    if (s.shipments.size() != ids_.size()) tally.failures.push_back(when + ": consignments lost");
    for (const store::ShipmentRecord& r : s.shipments) {
      ++tally.checks;
      const std::int32_t id = r.id;
      const double weight = r.WEIGHT;
      const double charged = r.CWEIGHT;
      // Kilograms to whole grams: 1.537 gives 1537.
      const int found = static_cast<int>(std::lround(weight * 1000));
      // Weight and charge weight must always agree after a write, even a cut-off one.
      if (weight != charged)
        tally.failures.push_back(when + ": consignment " + std::to_string(id) + " torn: weight " +
                                 std::to_string(weight) + ", charge weight " + std::to_string(charged));
      if (found == grams_[id]) continue;
      // Only the cut-off write may leave an unacknowledged weight, and only its exact value.
      if (id == cutId && found == cutGrams) {
        grams_[id] = found;  // the cut-off write landed
        continue;
      }
      tally.failures.push_back(when + ": consignment " + std::to_string(id) + " weighs " + std::to_string(found) +
                               " g, acknowledged " + std::to_string(grams_[id]) + " g");
    }
  }

 private:
  static constexpr const char* kPrefix = "CS";
  static constexpr int kCount = 30;
  // Values run from 100 g to 60099 g; step 0 gives 100, step 1 gives 137, and with 30 ids the next
  // write to the same id differs by 1110 g modulo 60000.
  static std::int32_t gramsAt(long i) { return static_cast<std::int32_t>(100 + (i * 37) % 60000); }

  std::string home_;
  std::vector<std::int32_t> ids_;
  std::map<std::int32_t, int> grams_;
  long step_ = 0;
};

// ---- batch edits of the pre-record list: the batch change and the delete -------------------
class BatchMode final : public Mode {
 public:
  const char* name() const override { return "batch"; }
  bool prepare(const Setting& setting, std::string& problem) override {
    // No seeding here: each round tops the home up to kCount before its child runs.
    home_ = setting.root + "/batch";
    if (!copyTree(setting.templateHome, home_)) {
      problem = "cannot copy the prepared home";
      return false;
    }
    return true;
  }
  void round(const Setting& setting, std::mt19937& rng, Tally& tally) override {
    const std::string when = std::string(name()) + " kill " + std::to_string(tally.kills + 1);
    std::string problem;
    // Deleted consignments are replaced, so every batch has work.
    Snapshot before;
    if (!reopen(setting, home_, before, problem)) {
      tally.failures.push_back(when + ": " + problem);
      return;
    }
    // Deleted consignments leave a shortfall, filled with new serials from next_.
    const int missing = kCount - static_cast<int>(before.shipments.size());
    if (missing > 0) {
      // New consignments start as change 0: mark and reserve "B0", and the check expects their
      // weight to equal weightOf(0), 1.5.
      if (!seed(setting, home_, kPrefix, next_, next_ + missing - 1, problem, [](store::ShipmentRecord& r, int) {
            store::setText(r.MARK, std::string_view(markOf(0)));
            store::setText(r.CRESERVE, std::string_view(markOf(0)));
          })) {
        tally.failures.push_back(when + ": " + problem);
        return;
      }
      next_ += missing;
      // Read again, so the ids below include the consignments just seeded.
      if (!reopen(setting, home_, before, problem)) {
        tally.failures.push_back(when + ": " + problem);
        return;
      }
    }
    const std::vector<std::int32_t> ids = idsOf(before);
    // emplace keeps the version of a known id; only new ids start at 0.
    for (std::int32_t id : ids) versions_.emplace(id, 0);
    // The child starts at the first pass no earlier child began.
    const int firstPass = pass_;

    // Each pass changes every consignment in list order; every third pass deletes the first two
    // instead. Lines: "B C v" / "A C v id" and "B D id" / "A D id".
    const RunResult run = killRun(
        [&](const Reporter& r) {
          platform::ScriptedPrompter quiet;
          app::Application a(quiet);
          startChild(a, setting, home_, r);
          r.line("R");
          std::vector<std::int32_t> live = ids;
          for (int v = firstPass;; ++v) {
            // Passes 2, 5, 8, … delete the first two live consignments instead of changing; with
            // two or fewer left they change like any other pass.
            if (v % 3 == 2 && live.size() > 2) {
              for (int n = 0; n < 2; ++n) {
                const std::int32_t id = live.front();
                r.line("B D " + std::to_string(id));
                const std::int32_t one[] = {id};
                // Each delete is its own call on one id, so each has its own begin and
                // acknowledgement.
                const records::BatchOutcome out = records::deleteConsignments(a.tables(), one);
                // The delete must report exactly one changed consignment.
                if (out.error || out.changed.size() != 1) {
                  r.line("X delete of " + std::to_string(id));
                  ::_exit(4);
                }
                r.line("A D " + std::to_string(id));
                // The deleted id leaves the front, so the second delete takes the next one.
                live.erase(live.begin());
              }
              continue;
            }
            // Mark, reserve and weight all come from v, so a record holding parts of two passes is
            // seen as torn.
            records::BatchChange change;
            change.mark = markOf(v);
            change.reserve = markOf(v);
            change.weight = weightOf(v);
            r.line("B C " + std::to_string(v));
            const records::BatchOutcome out = records::applyBatchChange(
                a.tables(), live, change, [&](int done, int) {
                  r.line("A C " + std::to_string(v) + " " + std::to_string(live[static_cast<std::size_t>(done - 1)]));
                });
            // Every live id must be found and changed.
            if (out.error || !out.missing.empty()) {
              r.line("X batch change " + std::to_string(v));
              ::_exit(4);
            }
          }
        },
        rng, 40, 2000);
    noteRun(run, when, tally);

    // What the child acknowledged, and the one write that may have been cut off.
    std::set<std::int32_t> deleted;
    // At most one of cutDelete and cutPass is set, since each begin clears the other.
    std::int32_t cutDelete = 0;  // 0: none (identifiers start at 1)
    int cutPass = -1;
    std::set<std::int32_t> doneInCut;
    for (const std::string& l : run.lines) {
      int v = 0, id = 0;
      // A begun delete also ends any change pass before it.
      if (std::sscanf(l.c_str(), "B D %d", &id) == 1) {
        cutDelete = id;
        cutPass = -1;
      } else if (std::sscanf(l.c_str(), "A D %d", &id) == 1) {
        deleted.insert(id);
        cutDelete = 0;
      } else if (std::sscanf(l.c_str(), "B C %d", &v) == 1) {
        // A new pass forgets which consignments the previous one had finished.
        cutPass = v;
        cutDelete = 0;
        doneInCut.clear();
      } else if (std::sscanf(l.c_str(), "A C %d %d", &v, &id) == 2) {
        // Each per-record acknowledgement moves that consignment to pass v.
        versions_[id] = v;
        doneInCut.insert(id);
      }
      // For "B C v" lines v is the pass, so pass_ moves past it; a "B D" line leaves v at 0 and so
      // cannot raise it beyond 1.
      if (l.rfind("B ", 0) == 0) pass_ = std::max(pass_, v + 1);
    }
    // pass_ is also raised to firstPass plus the number of begin lines of this run, each delete
    // counting one.
    pass_ = std::max(pass_, firstPass + static_cast<int>(run.tagged('B').size()));
    // The consignment the cut pass was changing: the first of its list it had not finished.
    std::int32_t cutChange = 0;
    // Passes go through ids in list order, so the record being written at the kill is the first
    // one neither finished in the cut pass nor deleted: live [5, 6, 7] with 5 finished gives 6.
    if (cutPass >= 0)
      for (std::int32_t id : ids)
        if (!deleted.count(id) && !doneInCut.count(id) && !wasDeletedBefore(id)) {
          cutChange = id;
          break;
        }

    // The snapshot after the kill, taken through a fresh opening of the home.
    Snapshot s;
    if (!reopen(setting, home_, s, problem)) {
      tally.failures.push_back(when + ": " + problem);
      return;
    }
    const std::map<std::int32_t, int> stored = checkWhole(s, kPrefix, when, tally.failures, tally.checks);
    // Acknowledged deletes are final; gone_ keeps them for the cut-change search of later rounds.
    for (std::int32_t id : deleted) {
      ++tally.checks;
      gone_.insert(id);
      if (stored.count(id)) tally.failures.push_back(when + ": deleted consignment " + std::to_string(id) + " is back");
    }
    for (std::int32_t id : ids) {
      if (deleted.count(id)) continue;
      ++tally.checks;
      if (!stored.count(id)) {
        // A missing consignment is no fault only when it is the one whose delete was cut off.
        if (cutDelete == id) {
          gone_.insert(id);
          continue;
        }
        tally.failures.push_back(when + ": consignment " + std::to_string(id) + " lost");
      }
    }
    // Every stored record must carry one pass whole: mark, reserve and weight all of the same v.
    for (const store::ShipmentRecord& r : s.shipments) {
      ++tally.checks;
      const std::int32_t id = r.id;
      const std::string mark(store::getText(r.MARK));
      const int v = versionOf(mark);
      const double weight = r.WEIGHT;
      if (v < 0 || store::getText(r.CRESERVE) != mark || weight != weightOf(v)) {
        tally.failures.push_back(when + ": consignment " + std::to_string(id) + " torn: mark " + mark + ", reserve " +
                                 std::string(store::getText(r.CRESERVE)) + ", weight " + std::to_string(weight));
        continue;
      }
      // The acknowledged pass is the ordinary case.
      if (v == versions_[id]) continue;
      // Only the consignment being written at the kill may hold the cut pass without an
      // acknowledgement.
      if (cutChange == id && v == cutPass) {
        versions_[id] = v;
        continue;
      }
      tally.failures.push_back(when + ": consignment " + std::to_string(id) + " holds change " + std::to_string(v) +
                               ", acknowledged " + std::to_string(versions_[id]));
    }
  }

 private:
  static constexpr const char* kPrefix = "CB";
  static constexpr int kCount = 24;
  // Pass 7 gives the mark "B7".
  static std::string markOf(int v) { return "B" + std::to_string(v); }
  // -1 for a mark that no pass could have written, which the check reports as torn.
  static int versionOf(const std::string& mark) {
    if (mark.size() < 2 || mark[0] != 'B') return -1;
    return std::atoi(mark.c_str() + 1);
  }
  // Pass 7 gives 8.5 and pass 97 gives 8.5 as well: weights repeat every 90 passes.
  static double weightOf(int v) { return (v % 90) + 1.5; }
  bool wasDeletedBefore(std::int32_t id) const { return gone_.count(id) > 0; }

  std::string home_;
  int next_ = 1;
  // Pass 1 is the first change and pass 2 the first delete.
  int pass_ = 1;
  std::map<std::int32_t, int> versions_;
  // Ids whose delete was acknowledged or whose cut-off delete landed.
  std::set<std::int32_t> gone_;
};

// ---- the goods tidy, which rewrites every consignment and goods line in place ---------------
class TidyMode final : public Mode {
 public:
  const char* name() const override { return "tidy"; }
  bool prepare(const Setting& setting, std::string& problem) override {
    // Seeded once; the tidy rewrites the same kCount consignments in every round.
    home_ = setting.root + "/tidy";
    if (!copyTree(setting.templateHome, home_)) {
      problem = "cannot copy the prepared home";
      return false;
    }
    // Version 0 written as the tidy would write it.
    return seed(setting, home_, kPrefix, 1, kCount, problem, [](store::ShipmentRecord& r, int k) {
      // Serial k gets key K(k mod 4): serial 6 holds "K2", "D0-K2" and "A0".
      store::setText(r.GCODEB, std::string_view(keyOf(k % kKeys)));
      store::setText(r.GOODS, std::string_view(descriptionOf(0, k % kKeys)));
      store::setText(r.GOODSA, std::string_view(aliasOf(0)));
    });
  }
  void round(const Setting& setting, std::mt19937& rng, Tally& tally) override {
    const std::string when = std::string(name()) + " kill " + std::to_string(tally.kills + 1);
    // Each child continues with the first tidy version no earlier child began.
    const int start = next_;
    const RunResult run = killRun(
        [&](const Reporter& r) {
          platform::ScriptedPrompter quiet;
          app::Application a(quiet);
          startChild(a, setting, home_, r);
          r.line("R");
          // Version v defines every key with description "Dv-Kkey" and alias "Av", so records
          // touched by different versions differ.
          for (int v = start;; ++v) {
            import::GoodsDefinitions definitions;
            for (int key = 0; key < kKeys; ++key) {
              import::GoodsDefinition d;
              d.key = keyOf(key);
              d.description = descriptionOf(v, key);
              d.alias = aliasOf(v);
              definitions.add(d);
            }
            r.line("B " + std::to_string(v));
            // A tidy must write and must change every consignment.
            const import::GoodsTidyResult result = import::tidyGoods(a.tables(), definitions);
            if (!result.written || result.consignments != kCount) {
              r.line("X tidy " + std::to_string(v) + " changed " + std::to_string(result.consignments));
              ::_exit(4);
            }
            r.line("A " + std::to_string(v));
          }
        },
        rng, 6, 20000);
    noteRun(run, when, tally);
    // next_ passes every begun version, so a cut-off version is not reused.
    next_ += static_cast<int>(run.tagged('B').size());
    for (const std::string& b : run.tagged('B')) cut_.push_back(toInt(b));
    // When no tidy was acknowledged, done_ keeps the version of an earlier round.
    if (!run.tagged('A').empty()) done_ = toInt(run.tagged('A').back());
    // A tidy cut off leaves its version in the records it reached, and they keep it until a
    // later tidy is acknowledged: even a round whose child is killed before its own tidy
    // begins, or whose tidy is cut off before it reaches them, may find it.
    std::erase_if(cut_, [&](int v) { return v <= done_; });

    Snapshot s;
    std::string problem;
    if (!reopen(setting, home_, s, problem)) {
      tally.failures.push_back(when + ": " + problem);
      return;
    }
    const std::map<std::int32_t, int> stored = checkWhole(s, kPrefix, when, tally.failures, tally.checks);
    ++tally.checks;
    if (static_cast<int>(stored.size()) != kCount) tally.failures.push_back(when + ": consignments lost");
    // Each record holds the acknowledged tidy or the one cut off, whole.
    auto judge = [&](const std::string& what, const auto& found, const auto& image, const std::string& shown) {
      ++tally.checks;
      auto before = found;
      image(before, done_);
      if (std::memcmp(&found, &before, sizeof found) == 0) return;
      for (const int cutVersion : cut_) {
        auto after = found;
        image(after, cutVersion);
        if (std::memcmp(&found, &after, sizeof found) == 0) return;
      }
      tally.failures.push_back(when + ": " + what + " holds \"" + shown + "\", acknowledged tidy " +
                               std::to_string(done_));
    };
    for (const store::ShipmentRecord& r : s.shipments) {
      const std::int32_t id = r.id;
      const int k = stored.at(id);
      // A consignment's tidy fields are its description and alias; its key was set by the seeding
      // and is never rewritten.
      const auto image = [k](store::ShipmentRecord& out, int v) {
        store::setText(out.GOODS, std::string_view(descriptionOf(v, k % kKeys)));
        store::setText(out.GOODSA, std::string_view(aliasOf(v)));
      };
      judge("consignment " + numberOf(kPrefix, k), r, image,
            std::string(store::getText(r.GOODS)) + "\" / \"" + std::string(store::getText(r.GOODSA)));
    }
    for (const store::GoodsLine& g : s.goods) {
      const std::int32_t id = g.id;
      // A goods line's key "K2" gives j = 2; a key of one character or less gives -1.
      const std::string key(store::getText(g.cgcodeb));
      const std::int32_t parent = g.parent;
      const auto owner = stored.find(parent);
      // -1 when the parent is not stored; checkWhole reports that case.
      const int k = owner == stored.end() ? -1 : owner->second;
      const int j = key.size() > 1 ? std::atoi(key.c_str() + 1) : -1;
      // Before the first tidy a goods line holds what the seeding wrote.
      const auto image = [k, j](store::GoodsLine& out, int v) {
        // The seeded texts are restored first, so version 0 compares against what the seeding
        // wrote.
        const store::GoodsLine seeded = patternGoods(k, j);
        std::memcpy(out.cgoods, seeded.cgoods, sizeof out.cgoods);
        std::memcpy(out.cgoodsa, seeded.cgoodsa, sizeof out.cgoodsa);
        // For later versions the tidy's texts replace the seeded ones.
        if (v == 0) return;
        store::setText(out.cgoods, std::string_view(descriptionOf(v, j)));
        store::setText(out.cgoodsa, std::string_view(aliasOf(v)));
      };
      judge("goods line " + std::to_string(id), g, image,
            std::string(store::getText(g.cgoods)) + "\" / \"" + std::string(store::getText(g.cgoodsa)));
    }
  }

 private:
  static constexpr const char* kPrefix = "CT";
  static constexpr int kCount = 30;
  static constexpr int kKeys = 4;  // goods lines carry keys K0..K2, consignments K0..K3
  static std::string keyOf(int key) { return "K" + std::to_string(key); }
  static std::string descriptionOf(int v, int key) {
    return "D" + std::to_string(v) + "-" + keyOf(key);
  }
  static std::string aliasOf(int v) { return "A" + std::to_string(v); }

  std::string home_;
  int next_ = 1;
  // 0 is the seeded version, so until a tidy is acknowledged records must hold the seeding's texts
  // or a cut version.
  int done_ = 0;
  std::vector<int> cut_;  // versions begun since the last acknowledged one
};

}  // namespace

// The order matters to main: kill k goes to modes[k % size], so with all six modes the form mode
// takes kills 0, 6, 12, …
std::vector<std::unique_ptr<Mode>> allModes() {
  std::vector<std::unique_ptr<Mode>> modes;
  modes.push_back(std::make_unique<FormMode>());
  modes.push_back(std::make_unique<ImportMode>());
  modes.push_back(std::make_unique<UploadMode>());
  modes.push_back(std::make_unique<ScaleMode>());
  modes.push_back(std::make_unique<BatchMode>());
  modes.push_back(std::make_unique<TidyMode>());
  return modes;
}

}  // namespace orvane::crash
