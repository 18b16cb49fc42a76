/*
 * Fetches a site's template list from the gateway, downloads each listed template's definition and
 * workbook, and stores them in the template folder, optionally deleting files the list no longer
 * names. downloadTemplates posts the list request and follows at most one redirect, then splits
 * the list with parseTemplateList. For each name that passes acceptableTemplateName it posts a
 * second request, splits the answer with parseTemplateAnswer and writes the pair through
 * storePair's temporary files. Old files are removed only after every listed template was written;
 * the returned TemplateDownload carries counts, the result code and a message.
 */
#include "print/template_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>

#include "entry/number_config.h"
#include "platform/paths.h"
#include "print/template_files.h"
#include "server/endpoints.h"
#include "util/encoding.h"

namespace orvane::print {

namespace {

constexpr std::size_t kMaxLengthDigits = 10;

std::string failureText(const char* lead, const server::GatewayEndpoint& at, int result) {
  char text[512];
  std::snprintf(text, sizeof text, "%s\r\n%s:%u  Ret:%d\r\n────────────────\r\n检查tarvo_reg中注册是否正确?", lead,
                at.host.c_str(), static_cast<unsigned>(at.port), result);
  return text;
}

// A decimal length ended by LF at `pos`; advances `pos` past the LF.
std::optional<std::uint64_t> lengthLine(std::string_view text, std::size_t& pos) {
  // Example: at "12\nrest" this returns 12 with pos on 'r'; "12\r\n" fails because the digits must
  // be followed directly by LF, and an empty digit run fails too.
  std::uint64_t n = 0;
  std::size_t digits = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    if (++digits > kMaxLengthDigits) return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(text[pos] - '0');
    ++pos;
  }
  if (digits == 0 || pos >= text.size() || text[pos] != '\n') return std::nullopt;
  ++pos;
  return n;
}

bool writeWhole(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    // write may store fewer bytes than asked, so the loop resumes at done; EINTR repeats the same
    // write.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // fsync runs before close so the bytes are on disk before storePair renames the file; on any
  // failure the partial file is removed.
  ok = ok && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes one template's two files under their final names by way of temporary files, so that
// a reader (or a crash) sees the old pair or the new one.
bool storePair(const std::string& folder, const std::string& baseName, const TemplatePayload& files) {
  const std::string txt = folder + "/" + baseName + ".txt";
  const std::string xls = folder + "/" + baseName + ".xls";
  const std::string txtPart = folder + "/." + baseName + ".txt.part";
  const std::string xlsPart = folder + "/." + baseName + ".xls.part";
  // The definition part is written first; if the workbook part fails, the definition part is
  // removed so no part file stays behind.
  if (!writeWhole(txtPart, files.definition)) return false;
  if (!writeWhole(xlsPart, files.workbook)) {
    ::unlink(txtPart.c_str());
    return false;
  }
  if (std::rename(txtPart.c_str(), txt.c_str()) != 0) {
    ::unlink(txtPart.c_str());
    ::unlink(xlsPart.c_str());
    return false;
  }
  if (std::rename(xlsPart.c_str(), xls.c_str()) != 0) {
    ::unlink(xlsPart.c_str());
    return false;
  }
  return true;
}

int post(const server::GatewayEndpoint& to, std::string_view body, std::vector<char>& buffer,
         std::chrono::milliseconds deadline) {
  // postGateway fills the caller's buffer; callers treat a result of 0 or less as failure and a
  // positive one as the answer's length in buffer.
  return server::postGateway(to, server::endpoints::kSysModel, body, buffer.data(), buffer.size(), deadline);
}

}  // namespace

// Example: "+\n1ABC\r\n0XYZ\nQ" gives a waybill named ABC and an invoice named XYZ, and Q lacks an
// LF and is dropped; blank lines are skipped without counting, and entries stop at
// kTemplateListMax.
bool parseTemplateList(std::string_view answer, std::vector<TemplateListEntry>& out) {
  out.clear();
  std::size_t pos = answer.find('\n');
  // False only when the answer has no LF at all; an answer with a first line and nothing else is a
  // valid empty list.
  if (pos == std::string_view::npos) return false;
  ++pos;  // the first line is no entry
  while (out.size() < kTemplateListMax) {
    const std::size_t nl = answer.find('\n', pos);
    if (nl == std::string_view::npos) break;  // a last line without LF is no entry
    std::string_view line = answer.substr(pos, nl - pos);
    pos = nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    out.push_back({templateKindOfDigit(line.front()), std::string(line.substr(1))});
  }
  return true;
}

bool acceptableTemplateName(std::string_view gbkName) {
  if (gbkName.empty() || gbkName.size() > kTemplateNameMaxBytes) return false;
  // NUL and control bytes are never part of a GBK character; look at the raw bytes for them.
  for (char c : gbkName) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return false;
  }
  // Path characters are searched after conversion to UTF-16, so a GBK character whose second byte
  // is 0x5C is not taken for a backslash.
  const std::u16string name = util::gbkToUtf16(gbkName);
  if (name.find(u'/') != std::u16string::npos || name.find(u'\\') != std::u16string::npos ||
      name.find(u"..") != std::u16string::npos)
    return false;
  return true;
}

std::optional<TemplatePayload> parseTemplateAnswer(std::string_view answer) {
  // Example: "+0\n3\n2\nabcdXY" gives the definition "abcd" (n+1 = 4 bytes) and the workbook "XY";
  // bytes after them are ignored.
  if (answer.substr(0, 3) != "+0\n") return std::nullopt;
  std::size_t pos = 3;
  const auto n = lengthLine(answer, pos);
  if (!n) return std::nullopt;
  const auto m = lengthLine(answer, pos);
  if (!m || *n < 1 || *m < 1) return std::nullopt;
  // Both lengths have at most ten digits: the sum cannot overflow.
  const std::uint64_t definition = *n + 1;
  if (definition + *m > answer.size() - pos) return std::nullopt;
  return TemplatePayload{answer.substr(pos, static_cast<std::size_t>(definition)),
                         answer.substr(pos + static_cast<std::size_t>(definition), static_cast<std::size_t>(*m))};
}

TemplateDownload downloadTemplates(server::GatewayConfig& gateway, std::string_view siteId, const std::string& home,
                                   bool deleteOld) {
  TemplateDownload d;
  const std::chrono::milliseconds deadline = gateway.deadlines().download;
  // One buffer of kTemplateAnswerCapacity + 1 bytes serves every request, so each answer view is
  // used before the next post overwrites it.
  std::vector<char> buffer(kTemplateAnswerCapacity + 1);
  const std::string listBody = "w=" + std::string(siteId);

  server::GatewayEndpoint at = gateway.endpoint();
  int r = post(at, listBody, buffer, deadline);
  if (r <= 0) {
    d.result = r;
    d.message = failureText("未能读取服务器数据,更新失败。", at, r);
    return d;
  }
  std::string_view answer(buffer.data(), static_cast<std::size_t>(r));
  // A reply not starting with '+' is tried as a redirect; when applyRedirect accepts it, the list
  // is requested once more from the new endpoint, and any other reply goes on to parsing.
  if (answer.front() != '+') {
    server::GatewayEndpoint target;
    if (server::parseRedirect(answer, target) && gateway.applyRedirect(answer)) {
      at = gateway.endpoint();
      r = post(at, listBody, buffer, deadline);
      if (r <= 0 || buffer[0] != '+') {
        d.result = r <= 0 ? r : kTemplateListUnreadable;
        d.message = failureText("未能读取数据,更新失败。", at, r);
        return d;
      }
      answer = std::string_view(buffer.data(), static_cast<std::size_t>(r));
    }
  }
  // Only a list that says it is one may lead to deleting the templates the client has.
  const bool realList = answer.front() == '+';
  std::vector<TemplateListEntry> entries;
  // Also reached with a reply that is neither '+' nor a redirect; it parses as a list whenever it
  // holds an LF, but realList stays false.
  if (!parseTemplateList(answer, entries)) {
    d.result = kTemplateListUnreadable;
    d.message = failureText("未能读取服务器数据,更新失败。", at, kTemplateListUnreadable);
    return d;
  }
  d.listed = static_cast<int>(entries.size());

  const std::string folder = templateFolder(home);
  platform::makeDirectories(folder);
  std::set<std::string> written;
  for (const TemplateListEntry& e : entries) {
    const std::string name = templateNameFromGbk(e.nameGbk);
    // A refused name still counts in d.listed, so d.written can no longer reach it and no old
    // files are deleted.
    if (!acceptableTemplateName(e.nameGbk)) {
      d.refusedNames.push_back(name);
      continue;
    }
    const std::string body = listBody + "&cmodel=" + e.nameGbk;
    const int n = post(at, body, buffer, deadline);
    // A failed request, a malformed answer or a failed store skips the template without a message,
    // which also keeps d.written below d.listed.
    if (n <= 0) continue;
    const auto files = parseTemplateAnswer(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    if (!files) continue;
    const std::string baseName = std::string(templatePrefix(e.kind)) + name;
    if (!storePair(folder, baseName, *files)) continue;
    written.insert(baseName + ".txt");
    written.insert(baseName + ".xls");
    ++d.written;
  }
  syncFolder(folder);

  // Example: with deleteOld set and a '+' list, 5 listed and 5 written deletes every other folder
  // file, while 5 listed and 4 written deletes nothing.
  if (deleteOld && realList && d.listed > 0 && d.written == d.listed) {
    for (const std::string& file : templateFolderFiles(home)) {
      if (written.count(file) != 0) continue;
      if (::unlink((folder + "/" + file).c_str()) == 0) ++d.oldFilesRemoved;
    }
    d.oldRemoved = true;
    syncFolder(folder);
  }
  // completed is set even when some templates were skipped; d.written tells how many arrived.
  d.completed = true;
  char text[128];
  std::snprintf(text, sizeof text, "共下载更新 %d 个打印模版。", d.written);
  d.message = text;
  return d;
}

bool deleteOldTemplatesSwitch(const std::string& home) {
  entry::NumberConfig config;
  entry::readNumberConfig(home, config);
  // A missing setting counts as true; readNumberConfig's result is not checked.
  return config.deleteOldTemplates.value_or(true);
}

}  // namespace orvane::print
