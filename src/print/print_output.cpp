// The sinks of print runs and the PDF helpers behind the preview.
//
// libqpdf reports every problem by throwing; its exceptions are caught inside the functions of
// this file, which answer with a result and a reason like the rest of the program.
#define POINTERHOLDER_TRANSITION 4
#include "print/print_output.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <filesystem>
#include <memory>
#include <utility>

#include "print/cups_print.h"

namespace orvane::print {

namespace fs = std::filesystem;

bool SchedulerSink::print(const std::string& pdfPath, const std::string& queue, const std::string& title, int copies,
                          int& jobId, std::string& error) {
  jobId = submitPdfJob(queue, pdfPath, title, copies, error);
  return jobId > 0;
}

PreviewSink::PreviewSink(std::string directory, PrintSink* next) : directory_(std::move(directory)), next_(next) {
  if (!directory_.empty() && directory_.back() != '/') directory_ += '/';
}

bool PreviewSink::print(const std::string& pdfPath, const std::string& queue, const std::string& title, int copies,
                        int& jobId, std::string& error) {
  jobId = 0;
  if (copies < 1) {
    error = "打印份数无效。";
    return false;
  }
  const int pages = pdfPageCount(pdfPath);
  if (pages < 0) {
    error = "打印预览无法读取页面:" + pdfPath;
    return false;
  }
  // The copies are kept before the printer gets the pages, and let go again when it refuses
  // them: the preview holds what was printed, no more and no less.
  std::vector<std::string> kept;
  for (int copy = 0; copy < copies; ++copy) {
    const std::string part = directory_ + "preview_" + std::to_string(++counter_) + ".pdf";
    std::error_code ec;
    fs::copy_file(pdfPath, part, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      for (const std::string& p : kept) fs::remove(p, ec);
      error = "打印预览文件无法写入:" + part;
      return false;
    }
    kept.push_back(part);
  }
  if (next_ && !next_->print(pdfPath, queue, title, copies, jobId, error)) {
    std::error_code ec;
    for (const std::string& p : kept) fs::remove(p, ec);
    return false;
  }
  parts_.insert(parts_.end(), kept.begin(), kept.end());
  pages_ += pages * copies;
  return true;
}

bool PreviewSink::join(const std::string& path, std::string& error) const {
  if (parts_.empty()) {
    error = "没有可预览的页面。";
    return false;
  }
  return joinPdfFiles(parts_, path, error);
}

void PreviewSink::clear() {
  std::error_code ec;
  for (const std::string& p : parts_) fs::remove(p, ec);
  parts_.clear();
  pages_ = 0;
}

int pdfPageCount(const std::string& path) {
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(path.c_str());
    return static_cast<int>(QPDFPageDocumentHelper(pdf).getAllPages().size());
  } catch (const std::exception&) {
    return -1;
  }
}

bool joinPdfFiles(const std::vector<std::string>& inputs, const std::string& output, std::string& error) {
  if (inputs.empty()) {
    error = "没有可合并的PDF文件。";
    return false;
  }
  // Written beside the target and renamed over it, so a failed join leaves no half file.
  const std::string partial = output + ".part";
  std::string current;
  try {
    QPDF joined;
    joined.setSuppressWarnings(true);
    joined.emptyPDF();
    QPDFPageDocumentHelper target(joined);
    // The sources must live until the writer has copied their objects.
    std::vector<std::unique_ptr<QPDF>> sources;
    for (const std::string& input : inputs) {
      current = input;
      auto source = std::make_unique<QPDF>();
      source->setSuppressWarnings(true);
      source->processFile(input.c_str());
      for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*source).getAllPages()) target.addPage(page, false);
      sources.push_back(std::move(source));
    }
    current = output;
    QPDFWriter writer(joined, partial.c_str());
    writer.write();
  } catch (const std::exception& e) {
    std::error_code ec;
    fs::remove(partial, ec);
    error = "PDF文件合并失败:" + current + " (" + e.what() + ")";
    return false;
  }
  std::error_code ec;
  fs::rename(partial, output, ec);
  if (ec) {
    fs::remove(partial, ec);
    error = "PDF文件无法写入:" + output;
    return false;
  }
  return true;
}

}  // namespace orvane::print
