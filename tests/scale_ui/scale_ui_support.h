#pragma once
// A running application for the scale's windows: its sounds go to a recording sink, and
// consignments are stored and read back by identifier.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "entry_ui/entry_ui_support.h"
#include "platform/sound.h"
#include "store/tables.h"

namespace orvane::test {

class ScaleUiFixture : public ApplicationFixture {
 protected:
  void SetUp() override {
    ApplicationFixture::SetUp();
    app.setSoundBoard(board);
  }

  // Stores a consignment with waybill number `num` and transfer number `no`.
  std::int32_t add(const std::string& num, const std::string& no = "", double weight = 0) {
    platform::EventGuard guard(app.tables().lock);
    store::ShipmentRecord r{};
    store::setText(r.NUM, std::string_view(num));
    store::setText(r.NO, std::string_view(no));
    r.WEIGHT = weight;
    r.CWEIGHT = weight;
    EXPECT_GT(app.tables().shipments.append(r), 0);
    return r.id;
  }
  store::ShipmentRecord stored(std::int32_t id) {
    platform::EventGuard guard(app.tables().lock);
    const store::ShipmentRecord* r = app.tables().shipments.byId(id);
    return r ? *r : store::ShipmentRecord{};
  }
  // What the upload does to an accepted consignment: it leaves the table.
  void uploadRemoves(std::int32_t id) {
    platform::EventGuard guard(app.tables().lock);
    EXPECT_GT(app.tables().shipments.removeById(id), 0);
  }
  // The sounds played so far, once every sound thread is done.
  std::vector<std::string> sounds() {
    board->waitIdle();
    return sink->names();
  }
  // Forgets the sounds played so far (also those still playing).
  void clearSounds() {
    board->waitIdle();
    sink->clear();
  }

  std::shared_ptr<platform::RecordingSink> sink = std::make_shared<platform::RecordingSink>();
  std::shared_ptr<platform::SoundBoard> board = std::make_shared<platform::SoundBoard>(sink);
};

}  // namespace orvane::test
