#pragma once
// Download of every print template the company server keeps for the site.
//
// The server first answers the list ("+" and a first line, then one line per template: the kind
// digit and the name, GBK), then each template on its own request: "+0" LF, n LF, m LF, then
// n + 1 bytes of definition and m bytes of workbook. What the client keeps from this:
// - A name that could leave the template folder or name something else (a "/", "\\", "..", a
//   NUL or another control character) or that is longer than a template name is refused.
// - The two numbers are checked against the length of the answer before anything is written:
//   a short or cut answer writes nothing.
// - Each pair is written to temporary files first and takes its place by rename, so a template
//   is either the old pair or the new one, never a mix or a part.
// - The old templates (when the delete switch is on) go only once every listed template has
//   arrived: a failed or partial download leaves the folder usable.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "print/template_definition.h"
#include "server/gateway.h"

namespace orvane::print {

// The answer buffer of the list and of each template.
inline constexpr std::size_t kTemplateAnswerCapacity = 8096000;
// The list holds at most this many entries; later ones are not read.
inline constexpr std::size_t kTemplateListMax = 500;
// A list answer without any line feed.
inline constexpr int kTemplateListUnreadable = -2;

struct TemplateListEntry {
  TemplateKind kind = TemplateKind::Label;
  std::string nameGbk;
};

// The entries of a list answer: every LF-terminated line after the first (a CR before the LF
// is dropped), at most kTemplateListMax; false when the answer has no LF at all.
bool parseTemplateList(std::string_view answer, std::vector<TemplateListEntry>& out);

// True for a name the client may write as a file: 1 to 31 GBK bytes, no "/", "\\" or "..",
// no NUL or other control character (checked on whole characters, so a GBK trail byte that
// equals '\\' is no backslash).
bool acceptableTemplateName(std::string_view gbkName);

struct TemplatePayload {
  std::string_view definition;
  std::string_view workbook;
};
// The two files of a template answer, or nothing when the answer is not "+0" LF n LF m LF with
// n >= 1, m >= 1 and n + 1 + m bytes following.
std::optional<TemplatePayload> parseTemplateAnswer(std::string_view answer);

struct TemplateDownload {
  // 0 after a completed run; else the failing transport result (0 or less) of the list, or
  // kTemplateListUnreadable.
  int result = 0;
  bool completed = false;
  int listed = 0;   // entries in the list (at most kTemplateListMax)
  int written = 0;  // templates whose two files were written
  std::vector<std::string> refusedNames;  // UTF-8, names refused as unsafe or too long
  bool oldRemoved = false;                // the old templates were deleted
  int oldFilesRemoved = 0;
  // What an interactive run shows: "共下载更新 %d 个打印模版。" or the failure text.
  std::string message;
};

// Downloads the templates of `siteId` from the gateway's current server into DATA_MODEL of
// `home`. A redirect answer to the list request moves the gateway to the new address (kept
// for later requests) and the list is asked there once more. With `deleteOld`, the files of
// the folder that this run did not write are deleted once every listed template arrived.
TemplateDownload downloadTemplates(server::GatewayConfig& gateway, std::string_view siteId, const std::string& home,
                                   bool deleteOld);

// The delete switch as the home's extended definitions file sets it: on unless its entry
// section's "下载模板时不删除旧模板=" says otherwise (the value 1 keeps it on, as that key has
// always meant, any other number turns it off).
bool deleteOldTemplatesSwitch(const std::string& home);

}  // namespace orvane::print
