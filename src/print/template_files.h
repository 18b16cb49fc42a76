#pragma once
// The template folder DATA_MODEL of the home directory: listing the templates of a kind,
// finding a template's files, and the application's current template of each kind with the
// restricted waybill templates.
//
// File names are UTF-8 on disk and compared without regard to ASCII case, as the templates
// were always looked up on a case-insensitive file system: "tab_x.XLS" is the workbook of
// the waybill template "X". Entries are taken in the byte order of their names, so the choice
// list and the pick among restricted templates are the same on every machine.
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "print/template_definition.h"

namespace orvane::print {

// home + "DATA_MODEL" (home with or without a trailing '/').
std::string templateFolder(const std::string& home);

// The regular files of the template folder, by name (empty when there is no folder).
std::vector<std::string> templateFolderFiles(const std::string& home);

// DATA_MODEL/`fileName` without regard to ASCII case: the exact name when it exists, else the
// first file whose name matches; "" when none does.
std::string findTemplateFile(const std::string& home, std::string_view fileName);

// Upper case of ASCII letters only (the bytes of UTF-8 and GBK characters stay as they are).
std::string asciiUpper(std::string_view text);

// The template names of a kind: every DATA_MODEL/<prefix>NAME.xls (any case) that has its
// NAME.txt beside it, as NAME in upper case, each once, in file name order. Names that are
// too long for a template are left out.
std::vector<std::string> listTemplates(const std::string& home, TemplateKind kind);

// A template name from a GBK text (a definition file, the download list) as UTF-8.
std::string templateNameFromGbk(std::string_view gbk);

// Loads a template; null when it does not load.
std::shared_ptr<const TemplateDefinition> loadTemplate(const std::string& home, TemplateKind kind,
                                                       const std::string& name);

// Names the start-up loads: "默认形式发票", "默认面单", "默认标签".
std::string_view defaultTemplateName(TemplateKind kind);

// The current template of each kind and the restricted waybill templates, shared by the window
// thread and printing workers: each template is an immutable snapshot, replaced whole.
class TemplateSet {
 public:
  explicit TemplateSet(std::string home = {});

  void setHome(std::string home);
  std::string home() const;

  // The current template of a kind; null when there is none.
  std::shared_ptr<const TemplateDefinition> current(TemplateKind kind) const;
  void setCurrent(TemplateKind kind, std::shared_ptr<const TemplateDefinition> definition);
  // Loads `name` and makes it the kind's current template; false (the previous one stays)
  // when it does not load.
  bool choose(TemplateKind kind, const std::string& name);
  // The start-up loads: each default template that loads becomes current; a kind whose default
  // does not load keeps no template. Returns how many loaded.
  int loadDefaults();

  // The first restricted waybill template whose restrictions accept the express kind code and
  // the destination (GBK), or null. The restricted templates are every DATA_MODEL/TAB__NK_*.xls
  // (that prefix in exact case) that loads with both restrictions set, read once on first use.
  std::shared_ptr<const TemplateDefinition> restrictedWaybill(std::string_view expressKindCode,
                                                              std::string_view destination);
  // The restricted templates (read on first use).
  std::vector<std::shared_ptr<const TemplateDefinition>> restrictedTemplates();

 private:
  void buildRestricted();

  mutable std::mutex mutex_;
  std::string home_;
  std::array<std::shared_ptr<const TemplateDefinition>, 3> current_;
  // Reading the restricted templates takes a while: it has a lock of its own, so that the
  // current templates stay readable meanwhile.
  std::mutex restrictedMutex_;
  bool restrictedBuilt_ = false;
  std::vector<std::shared_ptr<const TemplateDefinition>> restricted_;
};

}  // namespace orvane::print
