#pragma once
// Writes small .xlsx packages part by part, for tests that need a workbook without the office
// (or one the office would never write).
#include <zip.h>

#include <string>
#include <utility>
#include <vector>

namespace orvane::test {

struct PackagePart {
  std::string name;
  std::string text;       // the part's content, or
  std::string fromFile;   // a file whose content becomes the part (packed as it is read)
};

// The parts of a workbook with one worksheet holding `sheetData` (the <sheetData> element's
// content) and, when given, a shared-string table and a styles part.
inline std::vector<PackagePart> workbookParts(const std::string& sheetData, const std::string& sharedStrings = "",
                                              const std::string& styles = "") {
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  std::string wbRels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"rId1\" Type=\"" + rel + "worksheet\" Target=\"worksheets/sheet1.xml\"/>";
  if (!sharedStrings.empty())
    wbRels += "<Relationship Id=\"rId2\" Type=\"" + rel + "sharedStrings\" Target=\"sharedStrings.xml\"/>";
  if (!styles.empty()) wbRels += "<Relationship Id=\"rId3\" Type=\"" + rel + "styles\" Target=\"styles.xml\"/>";
  wbRels += "</Relationships>";
  const std::string ct = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  std::string contentTypes =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + ct + "sheet.main+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" + ct + "worksheet+xml\"/>";
  if (!sharedStrings.empty())
    contentTypes += "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" + ct + "sharedStrings+xml\"/>";
  if (!styles.empty()) contentTypes += "<Override PartName=\"/xl/styles.xml\" ContentType=\"" + ct + "styles+xml\"/>";
  contentTypes += "</Types>";
  std::vector<PackagePart> parts = {
      {"[Content_Types].xml", contentTypes, ""},
      {"_rels/.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"r1\" Type=\"" + rel + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>",
       ""},
      {"xl/workbook.xml",
       "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" +
           rel.substr(0, rel.size() - 1) + "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>",
       ""},
      {"xl/_rels/workbook.xml.rels", wbRels, ""},
      {"xl/worksheets/sheet1.xml",
       "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + sheetData +
           "</sheetData></worksheet>",
       ""},
  };
  if (!sharedStrings.empty()) parts.push_back({"xl/sharedStrings.xml", sharedStrings, ""});
  if (!styles.empty()) parts.push_back({"xl/styles.xml", styles, ""});
  return parts;
}

// Writes the package; empty on success, else what failed.
inline std::string writePackage(const std::string& path, const std::vector<PackagePart>& parts) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (zip == nullptr) return "zip_open " + path;
  for (const auto& part : parts) {
    zip_source_t* source = part.fromFile.empty()
                               ? zip_source_buffer(zip, part.text.data(), part.text.size(), 0)
                               : zip_source_file(zip, part.fromFile.c_str(), 0, -1);
    const zip_int64_t index = source ? zip_file_add(zip, part.name.c_str(), source, ZIP_FL_OVERWRITE) : -1;
    if (index < 0) {
      if (source) zip_source_free(source);
      zip_discard(zip);
      return "zip_file_add " + part.name;
    }
    // Fast packing: the large parts of tests are zeros.
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
  }
  if (zip_close(zip) != 0) {
    zip_discard(zip);
    return "zip_close " + path;
  }
  return {};
}

}  // namespace orvane::test
