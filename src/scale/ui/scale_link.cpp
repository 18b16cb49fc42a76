#include "scale/ui/scale_link.h"

#include <map>

namespace orvane::scale::ui {

namespace {

// The link that opened each reader last (one reader per workstation; tests make more).
std::map<const ScaleReader*, QPointer<ScaleLink>>& owners() {
  static std::map<const ScaleReader*, QPointer<ScaleLink>> map;
  return map;
}

}  // namespace

ScaleLink::ScaleLink(ScaleReader& reader, QObject* parent) : QObject(parent), reader_(reader) {}

ScaleLink::~ScaleLink() {
  auto it = owners().find(&reader_);
  if (it != owners().end() && it->second == this) {
    reader_.close();
    owners().erase(it);
  }
}

bool ScaleLink::open() {
  ++generation_;
  owners()[&reader_] = this;
  QPointer<ScaleLink> self(this);
  const unsigned generation = generation_;
  const int opened = reader_.open([self, generation](platform::SerialPort::Notice notice) {
    // On the watcher thread: hand the notice over, nothing more.
    QMetaObject::invokeMethod(
        self.data(),
        [self, generation, notice] {
          if (self && self->generation_ == generation) self->onNotice(notice);
        },
        Qt::QueuedConnection);
  });
  return opened == 1;
}

void ScaleLink::close() {
  auto it = owners().find(&reader_);
  if (it == owners().end() || it->second != this) return;
  reader_.close();
  owners().erase(it);
}

bool ScaleLink::isOpen() const {
  auto it = owners().find(&reader_);
  return it != owners().end() && it->second == this && reader_.isOpen();
}

void ScaleLink::onNotice(platform::SerialPort::Notice notice) {
  // A connection some other window opened since then is not ours to read.
  auto it = owners().find(&reader_);
  if (it == owners().end() || it->second != this) return;
  if (notice == platform::SerialPort::Notice::Lost) {
    reader_.close();
    owners().erase(it);
    emit closedByPort();
    return;
  }
  if (!reader_.isOpen()) return;
  const int grams = reader_.poll();
  if (grams >= 0) emit reading(grams);
  // Transfer mode 1: one reading per open. (A receiver may have closed or handed on the port.)
  it = owners().find(&reader_);
  if (it != owners().end() && it->second == this && !reader_.isOpen()) {
    owners().erase(it);
    emit closedByPort();
  }
}

}  // namespace orvane::scale::ui
