#pragma once
// A window's use of the workstation's scale: opens the application's one ScaleReader for the
// window and turns the port's notices into readings on the window thread.
//
// Rules:
// - The port's watcher thread calls the sink given to ScaleReader::open; the sink only queues a
//   call into this object's thread through a QPointer, so a notice that arrives after the
//   window has gone is dropped, and nothing of the reader runs on the watcher.
// - There is one connection at a time: the link that opened the reader last is its owner and
//   gets the readings. close() closes the port only while this link owns it, so a dialog that
//   closes never cuts off the window that opened the scale after it. A link that is destroyed
//   while owning the port closes it.
// - Every DataReceived and Tick notice is answered with poll(); results of 0 and above are
//   emitted as reading(). A Lost notice (the adapter unplugged) closes the port.
#include <QObject>
#include <QPointer>

#include "scale/scale_reader.h"

namespace orvane::scale::ui {

class ScaleLink : public QObject {
  Q_OBJECT
 public:
  ScaleLink(ScaleReader& reader, QObject* parent = nullptr);
  ~ScaleLink() override;

  // Opens the port for this link (closing any other connection); false when the settings are
  // disabled or the port cannot be opened.
  bool open();
  // Closes the port when this link owns it.
  void close();
  // True while this link owns an open port.
  bool isOpen() const;
  ScaleReader& reader() const { return reader_; }

 signals:
  // A weight in grams (0 for an empty scale).
  void reading(int grams);
  // The port closed by itself: one reading taken in transfer mode 1, or the device was lost.
  void closedByPort();

 private:
  void onNotice(platform::SerialPort::Notice notice);

  ScaleReader& reader_;
  // Counts opens of this link; a notice of an earlier connection is not answered.
  unsigned generation_ = 0;
};

}  // namespace orvane::scale::ui
