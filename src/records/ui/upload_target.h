#pragma once
// What a work page offers to the batch upload and to pricing: the records the clerk chose and
// the rows that show each result. The pre-record list (consignments) and the checkpoint list
// (scans) implement UploadTarget; the pre-record list also PricingTarget. The runners call
// these on the window thread only.
#include <QString>
#include <cstdint>
#include <vector>

#include "records/upload_job.h"

namespace orvane::records::ui {

class UploadTarget {
 public:
  virtual ~UploadTarget() = default;
  // The ids of the selected rows, in list order.
  virtual std::vector<std::int32_t> selectedIds() const = 0;
  // One record's result, while the worker waits for it. `code` 1 or above: the server took
  // the record; the job has already marked it (a consignment) or removed it (a scan), so the
  // row goes and the rows below are renumbered. Otherwise the record stays and its row shows
  // `word` in red ("数据错误" also for a record that could not be sent).
  virtual void showUploadResult(std::int32_t id, int code, const QString& word) = 0;
  // What the page's rows are: consignments or checkpoint scans.
  virtual UploadKind jobKind() const = 0;
};

class PricingTarget {
 public:
  virtual ~PricingTarget() = default;
  // The ids of the selected rows, in list order.
  virtual std::vector<std::int32_t> selectedIds() const = 0;
  // A record got a price: `hundredths` (above 0) is already its stored AMOUNT; the row shows
  // it ("%.2f") in green. Records that got no price are not reported.
  virtual void showPriced(std::int32_t id, std::int32_t hundredths) = 0;
};

}  // namespace orvane::records::ui
