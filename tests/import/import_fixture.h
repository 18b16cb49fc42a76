/*
 * ImportHome opens the shipment, goods and piece tables in a temporary directory, publishes
 * reference data with two express kinds and three destinations, and builds the base template from
 * the program settings dated kToday. services() bundles these with FakeNumbers and fixed clocks
 * for the importer under test. Readers such as stored, goodsOf and goodsCount take the table lock
 * before reading back, and storeExisting seeds consignments the importer must treat as already
 * present.
 */
#pragma once
// A home directory with real tables, reference data and a number source for the importers'
// tests: definition files are written into the home, imports run against the tables there.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "import/importer.h"
#include "store/batch_store.h"
#include "store/record_fields.h"
#include "test_support.h"
#include "util/encoding.h"
#include "util/utf.h"

namespace orvane::import::test {

// GBK of a UTF-8 source text.
inline std::string g(std::string_view utf8) { return util::utf16ToGbk(util::utf8ToUtf16(utf8)); }
// UTF-8 of a UTF-16 text, for readable failures.
inline std::string u8(std::u16string_view text) { return util::utf16ToUtf8(text); }
// GBK bytes back to UTF-8, so that stored fields read well in failure messages.
inline std::string u8gbk(std::string_view gbk) { return util::utf16ToUtf8(util::gbkToUtf16(gbk)); }

// Numbers "N" followed by a counter (or always the same one), with a fill block and segment.
class FakeNumbers : public entry::NumberSource {
 public:
  // Counts every call and notes the kind code even when failing, so tests can check a draw was
  // tried. The number is fixed when set, otherwise NEW plus 10000000 + calls, giving NEW10000001
  // on the first call; fromServer is true only when a segment of 0 or more is set.
  std::optional<entry::DrawnNumber> newWaybillNumber(std::string_view kindCode, std::int32_t, bool) override {
    ++calls;
    lastKind = std::string(kindCode);
    if (fail) return std::nullopt;
    entry::DrawnNumber n;
    n.number = fixed.empty() ? "NEW" + std::to_string(10000000 + calls) : fixed;
    n.segmentId = segment;
    n.fill = fill;
    n.fromServer = segment >= 0;
    return n;
  }
  // Gives the configured segment whatever the arguments.
  int transferSegment(std::string_view, std::string_view) const override { return transfer; }

  int calls = 0;
  bool fail = false;
  std::string fixed;
  int segment = -1;
  int transfer = -1;
  entry::FillBlock fill;
  std::string lastKind;
};

// A zero-initialized destination whose Chinese name is stored in GBK and whose other texts are
// stored as given.
inline server::Destination destination(std::string_view chinese, const char* english, const char* code,
                                       const char* country, std::uint8_t languageClass) {
  server::Destination d{};
  store::setText(d.chineseName, g(chinese));
  store::setText(d.englishName, std::string_view(english));
  store::setText(d.code, std::string_view(code));
  store::setText(d.countryCode, std::string_view(country));
  d.languageClass = languageClass;
  return d;
}

class ImportHome : public ::testing::Test {
 protected:
  // Opens the tables first, because the fixture's other helpers and the importer work on them.
  void SetUp() override {
    openTables();
    auto data = std::make_shared<server::BaseData>();
    server::ExpressKind fast;
    fast.code = "TK";
    fast.name = g("特快");
    server::ExpressKind slow;
    slow.code = "JJ";
    slow.name = g("经济");
    data->mutableKinds() = {fast, slow};
    // Called after the kinds are replaced, so the offered kinds follow the new list.
    data->resetOfferedKinds();
    data->setDestinations({destination("日本", "Japan", "JP", "JP", 2), destination("美国", "United States", "US", "US", 2),
                           destination("广东深圳", "Shenzhen", "SZX", "CN", 0)});
    baseData.publish(data);
    settings.program[store::ProgramField::SenderName] = u"李四";
    settings.program[store::ProgramField::Departure] = u"深圳";
    // The base template comes from the settings set just above, so its sender name and departure
    // are the ones set here.
    base = templateFromSettings(settings, *data, kToday);
  }

  // A failing ASSERT here returns only from this helper, not from the test. The lock is set only
  // after all three tables are open.
  void openTables() {
    ASSERT_GE(tables.shipments.openTable(dir / "recinput.dat"), 0);
    ASSERT_GE(tables.goods.openTable(dir / "recgoods.dat"), 0);
    ASSERT_GE(tables.pieces.openTable(dir / "recweight.dat"), 0);
    tables.lock.set();
  }

  void writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }

  ImportServices services() {
    // The trailing members start empty; today and now are then fixed so that stored dates and
    // times do not depend on the clock.
    ImportServices s{dir.path(), tables, numIndex, baseData, settings, &numbers, {}, {}, {}};
    s.today = [] { return kToday; };
    s.now = [] { return std::string("2017-03-05 10:00:00"); };
    return s;
  }

  std::vector<store::ShipmentRecord> stored() {
    // The guard holds the table lock while the records are copied out.
    platform::EventGuard guard(tables.lock);
    std::vector<store::ShipmentRecord> out;
    for (int i = 0; i < tables.shipments.count(); ++i) out.push_back(*tables.shipments.at(i));
    return out;
  }
  std::vector<store::GoodsLine> goodsOf(std::int32_t id) {
    platform::EventGuard guard(tables.lock);
    std::vector<store::GoodsLine> out;
    tables.goods.copyAllOfParent(out, id);
    return out;
  }
  int goodsCount() {
    platform::EventGuard guard(tables.lock);
    return tables.goods.count();
  }
  // Stores a consignment as if the clerk had saved it from the form.
  void storeExisting(std::string_view num, std::string_view rno = {}) {
    // Starts from the base record and sets only NUM and RNO, then notes the number in numIndex so
    // that the importer sees it as already taken.
    std::vector<store::Consignment> batch(1);
    batch[0].record = base.record;
    store::setText(batch[0].record.NUM, num);
    store::setText(batch[0].record.RNO, rno);
    platform::EventGuard guard(tables.lock);
    ASSERT_TRUE(store::storeConsignments(tables, batch).ok());
    numIndex.noteStored(batch[0].record.id, num);
  }

  static constexpr entry::LocalDate kToday{2017, 3, 5};
  orvane::test::TempDir dir;
  store::Tables tables;
  entry::NumIndex numIndex;
  server::BaseDataStore baseData;
  store::AppSettings settings;
  FakeNumbers numbers;
  ImportTemplate base;
};

}  // namespace orvane::import::test
