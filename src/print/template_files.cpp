/*
 * Lists, finds and loads the print templates of the home's DATA_MODEL folder, comparing file names
 * by ASCII upper case so that differently cased files count as one. templateFolderFiles gives the
 * sorted listing that listTemplates, findTemplateFile and the restricted waybill scan all build
 * on, and loadTemplate turns a name into a const snapshot. TemplateSet holds one current snapshot
 * per kind under mutex_, replaced whole by choose, setCurrent and loadDefaults, plus the
 * restricted waybill templates, which are read once under their own lock on first use and kept
 * from then on.
 */
#include "print/template_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "util/encoding.h"
#include "util/file_io.h"

namespace orvane::print {

namespace {

// False when text is shorter than suffix; otherwise the last suffix.size() bytes are upper-cased
// and compared, so "a.xls" matches ".XLS".
bool endsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && asciiUpper(text.substr(text.size() - suffix.size())) == asciiUpper(suffix);
}

}  // namespace

std::string templateFolder(const std::string& home) { return util::homeFile(home, "DATA_MODEL"); }

// A folder that cannot be opened gives an empty list; an error while iterating keeps the names
// read so far. Entries whose type cannot be read count as not regular and are skipped.
std::vector<std::string> templateFolderFiles(const std::string& home) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(templateFolder(home), ec);
  if (ec) return names;
  // increment(ec) reports errors through ec rather than throwing, and the check at the top of the
  // loop then ends the scan.
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Only the bytes 'a' to 'z' change, so the bytes of multibyte UTF-8 or GBK characters, all 0x80 or
// above, are never altered.
std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The stat of the exact name is tried first, so when several case variants exist the requested
// spelling wins. Otherwise the first case-insensitive match in byte order is used, e.g.
// "TAB_X.xls" finds "tab_x.XLS".
std::string findTemplateFile(const std::string& home, std::string_view fileName) {
  const std::string folder = templateFolder(home);
  const std::string exact = folder + "/" + std::string(fileName);
  struct stat st{};
  if (::stat(exact.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return exact;
  const std::string wanted = asciiUpper(fileName);
  for (const std::string& name : templateFolderFiles(home))
    if (asciiUpper(name) == wanted) return folder + "/" + name;
  return {};
}

// Works wholly on upper-cased names. For example, with prefix "TAB_", the files "tab_a.xls" and
// "TAB_A.TXT" give the name "A", but a lone "TAB_B.XLS" gives nothing.
std::vector<std::string> listTemplates(const std::string& home, TemplateKind kind) {
  const std::vector<std::string> files = templateFolderFiles(home);
  std::vector<std::string> upperFiles;
  upperFiles.reserve(files.size());
  for (const std::string& f : files) upperFiles.push_back(asciiUpper(f));
  // In the order of the names as listed, so that case variants do not reorder the list.
  std::sort(upperFiles.begin(), upperFiles.end());
  const std::string prefix(templatePrefix(kind));
  std::vector<std::string> out;
  for (const std::string& upper : upperFiles) {
    if (!endsWithNoCase(upper, ".XLS") || upper.rfind(prefix, 0) != 0) continue;
    // Removes the four bytes of ".XLS", which the suffix check above guarantees are present.
    const std::string stem = upper.substr(0, upper.size() - 4);
    // Without its definition a workbook is no template.
    if (std::find(upperFiles.begin(), upperFiles.end(), stem + ".TXT") == upperFiles.end()) continue;
    std::string name = stem.substr(prefix.size());
    const std::size_t gbkBytes = util::utf16ToGbk(util::utf8ToUtf16(name)).size();
    // An empty name, as from "TAB_.xls", gives 0 bytes and is skipped, as is a name whose GBK form
    // exceeds kTemplateNameMaxBytes.
    if (gbkBytes == 0 || gbkBytes > kTemplateNameMaxBytes) continue;
    // "TAB_X.xls" and "tab_x.XLS" are one template.
    if (std::find(out.begin(), out.end(), name) != out.end()) continue;
    out.push_back(std::move(name));
  }
  return out;
}

std::string templateNameFromGbk(std::string_view gbk) { return util::utf16ToUtf8(util::gbkToUtf16(gbk)); }

// Each call builds a new definition, so a snapshot already handed out is never changed by a later
// load.
std::shared_ptr<const TemplateDefinition> loadTemplate(const std::string& home, TemplateKind kind,
                                                       const std::string& name) {
  auto definition = std::make_shared<TemplateDefinition>(kind, name);
  if (!definition->load(home)) return nullptr;
  return definition;
}

// Label, and any value outside the three kinds, falls through to the label default.
std::string_view defaultTemplateName(TemplateKind kind) {
  switch (kind) {
    case TemplateKind::Invoice: return "默认形式发票";
    case TemplateKind::Waybill: return "默认面单";
    case TemplateKind::Label: break;
  }
  return "默认标签";
}

TemplateSet::TemplateSet(std::string home) : home_(std::move(home)) {}

void TemplateSet::setHome(std::string home) {
  std::lock_guard lock(mutex_);
  home_ = std::move(home);
}

std::string TemplateSet::home() const {
  std::lock_guard lock(mutex_);
  return home_;
}

std::shared_ptr<const TemplateDefinition> TemplateSet::current(TemplateKind kind) const {
  std::lock_guard lock(mutex_);
  // The kind's value is the index into the three-slot array, so it must be 0 to 2.
  return current_[static_cast<std::size_t>(kind)];
}

void TemplateSet::setCurrent(TemplateKind kind, std::shared_ptr<const TemplateDefinition> definition) {
  std::lock_guard lock(mutex_);
  current_[static_cast<std::size_t>(kind)] = std::move(definition);
}

// The load runs without mutex_ held, so readers of current() are not blocked meanwhile; the home
// is read once at the start.
bool TemplateSet::choose(TemplateKind kind, const std::string& name) {
  auto loaded = loadTemplate(home(), kind, name);
  if (!loaded) return false;
  setCurrent(kind, std::move(loaded));
  return true;
}

int TemplateSet::loadDefaults() {
  int loaded = 0;
  for (TemplateKind kind : kTemplateKinds) {
    auto t = loadTemplate(home(), kind, std::string(defaultTemplateName(kind)));
    if (t) ++loaded;
    // A null result is stored too, clearing any template the kind had before.
    setCurrent(kind, std::move(t));
  }
  return loaded;
}

// Runs with restrictedMutex_ held. The flag is set before loading, so a scan that finds nothing is
// not retried, and a later setHome does not trigger a rescan.
void TemplateSet::buildRestricted() {
  if (restrictedBuilt_) return;
  restrictedBuilt_ = true;
  const std::string folderHome = home();
  for (const std::string& file : templateFolderFiles(folderHome)) {
    if (file.rfind("TAB__NK_", 0) != 0 || !endsWithNoCase(file, ".xls")) continue;
    // Named by the file without "TAB_" and ".xls": the name begins "_NK_".
    const std::string name = file.substr(4, file.size() - 8);
    auto t = loadTemplate(folderHome, TemplateKind::Waybill, name);
    if (t && !t->destinationRestriction().empty() && !t->kindRestriction().empty()) restricted_.push_back(std::move(t));
  }
}

// Returns a copy of the vector, so callers iterate it without holding the lock.
std::vector<std::shared_ptr<const TemplateDefinition>> TemplateSet::restrictedTemplates() {
  std::lock_guard lock(restrictedMutex_);
  buildRestricted();
  return restricted_;
}

// Templates are tried in file-name byte order; the first one whose restrictions match wins.
std::shared_ptr<const TemplateDefinition> TemplateSet::restrictedWaybill(std::string_view expressKindCode,
                                                                         std::string_view destination) {
  for (const auto& t : restrictedTemplates())
    if (t->matchesRestrictions(expressKindCode, destination)) return t;
  return nullptr;
}

}  // namespace orvane::print
