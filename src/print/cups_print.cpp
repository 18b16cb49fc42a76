/*
 * Submits one PDF file to a CUPS destination as a single job. The destination's saved options are
 * copied first, then the copy count and collation are added on top. Destination and option lists
 * are freed whether or not the job was accepted.
 */
#include "print/cups_print.h"

#include <cups/cups.h>

namespace orvane::print {

int submitPdfJob(const std::string& queue, const std::string& pdfPath, const std::string& title, int copies,
                 std::string& error) {
  if (copies < 1) {
    error = "打印份数无效。";
    return 0;
  }
  // An empty queue name passes null, which asks CUPS for the default destination.
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.empty() ? nullptr : queue.c_str(), nullptr);
  if (dest == nullptr) {
    const char* reason = cupsLastErrorString();
    error = queue.empty() ? std::string("没有默认打印机。") : "打印机\"" + queue + "\"不存在。";
    if (reason && *reason) error += std::string(" (") + reason + ")";
    return 0;
  }
  // The destination's saved options (an lpoptions instance) first, ours over them.
  int count = 0;
  cups_option_t* options = nullptr;
  for (int i = 0; i < dest->num_options; ++i)
    count = cupsAddOption(dest->options[i].name, dest->options[i].value, count, &options);
  const std::string copiesText = std::to_string(copies);
  count = cupsAddOption("copies", copiesText.c_str(), count, &options);
  // Collation is only requested for several copies.
  if (copies > 1) count = cupsAddOption("collate", "true", count, &options);
  const int job = cupsPrintFile(dest->name, pdfPath.c_str(), title.c_str(), count, options);
  if (job <= 0) {
    const char* reason = cupsLastErrorString();
    error = std::string("打印失败:") + (reason && *reason ? reason : "CUPS");
  }
  cupsFreeOptions(count, options);
  cupsFreeDests(1, dest);
  // A failed submission (job 0 or below) gives 0, with `error` already set above.
  return job > 0 ? job : 0;
}

}  // namespace orvane::print
