#pragma once
// Where the pages of a print run go: straight to a scheduler queue, into a preview PDF, or both.
//
// The office exports each printOut as a PDF of exactly the pages asked for; a PrintSink takes
// that file. The scheduler sink submits it as a job; the preview sink keeps a copy of it once
// per copy, in order, and joins them into one PDF at the end (libqpdf), so the preview holds
// exactly the pages the printer got, in the order it got them.
#include <memory>
#include <string>
#include <vector>

namespace orvane::print {

class PrintSink {
 public:
  virtual ~PrintSink() = default;
  // One printOut: `pdfPath` holds the pages (one copy), to be printed `copies` times on
  // `queue` ("" for the user's default). `jobId` gets the scheduler's job id (0 when no job
  // was made). False with the reason in `error`.
  virtual bool print(const std::string& pdfPath, const std::string& queue, const std::string& title, int copies,
                     int& jobId, std::string& error) = 0;
};

// Submits every printOut to the scheduler (what printOut does without a sink).
class SchedulerSink final : public PrintSink {
 public:
  bool print(const std::string& pdfPath, const std::string& queue, const std::string& title, int copies,
             int& jobId, std::string& error) override;
};

// Keeps the pages of every printOut, in order and once per copy; passes each on to `next`
// too when it is given (print and keep a preview), else makes no job (save only).
class PreviewSink final : public PrintSink {
 public:
  // `directory`: where the kept copies live until join() (a run directory); must exist.
  PreviewSink(std::string directory, PrintSink* next = nullptr);
  bool print(const std::string& pdfPath, const std::string& queue, const std::string& title, int copies,
             int& jobId, std::string& error) override;
  // Pages kept so far.
  int pages() const { return pages_; }
  bool empty() const { return parts_.empty(); }
  // Writes every kept page, in order, as one PDF at `path`. False with `error` when nothing
  // was kept or the file cannot be written.
  bool join(const std::string& path, std::string& error) const;
  // Forgets the kept pages (the next document starts its own preview).
  void clear();

 private:
  std::string directory_;
  PrintSink* next_;
  std::vector<std::string> parts_;
  int pages_ = 0;
  int counter_ = 0;
};

// The number of pages of a PDF file; -1 when it cannot be read as one.
int pdfPageCount(const std::string& path);
// Writes the pages of `inputs`, in order, as one PDF at `output`.
bool joinPdfFiles(const std::vector<std::string>& inputs, const std::string& output, std::string& error);

}  // namespace orvane::print
