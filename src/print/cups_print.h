#pragma once
// Printing a finished PDF file through CUPS: the queue named, or the user's default
// destination (lpoptions, then the scheduler's default) when the name is empty. The scheduler
// is the one the environment names (CUPS_SERVER, client.conf) or the local one.
#include <string>

namespace orvane::print {

// Sends `pdfPath` as ONE job of `copies` collated copies (1,2,..,1,2,..), titled `title`.
// Returns the job id (> 0), or 0 with the scheduler's reason in `error`.
int submitPdfJob(const std::string& queue, const std::string& pdfPath, const std::string& title, int copies,
                 std::string& error);

}  // namespace orvane::print
