#pragma once
// Small PDF files written by hand for the tests of sinks and joins: one word per page, so
// pdftotext tells the pages apart and their order.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace orvane::print::test_pdf {

// A PDF whose page i shows words[i] (ASCII letters and digits only).
inline std::string pdfBytes(const std::vector<std::string>& words) {
  std::vector<std::string> objects;
  const std::size_t n = words.size();
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (std::size_t i = 0; i < n; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (std::size_t i = 0; i < n; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 3 0 R >> >> "
                      "/Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
    const std::string stream = "BT /F1 24 Tf 40 100 Td (" + words[i] + ") Tj ET";
    objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream");
  }
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[21];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

inline std::string writePdf(const std::string& path, const std::vector<std::string>& words) {
  std::ofstream(path, std::ios::binary) << pdfBytes(words);
  return path;
}

// The words of each page (pdftotext), in order; empty when the file is no PDF.
inline std::vector<std::string> pageWords(const std::string& path) {
  std::vector<std::string> pages;
  FILE* p = ::popen(("pdftotext '" + path + "' - 2>/dev/null").c_str(), "r");
  if (!p) return pages;
  std::string all;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, p)) > 0) all.append(buffer, got);
  if (::pclose(p) != 0) return {};
  std::string page;
  for (char c : all) {
    if (c == '\f') {
      pages.push_back(page);
      page.clear();
    } else if (c != ' ' && c != '\n') {
      page += c;
    }
  }
  return pages;
}

}  // namespace orvane::print::test_pdf
