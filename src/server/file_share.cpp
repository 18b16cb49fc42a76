/*
 * Asks the server for a newer copy of a local file and either keeps the local copy or replaces it
 * with the answer. fetchSharedFile takes the last path element and the file's local modification
 * time, and builds the form with fileShareForm. It posts the form through the shared HTTP request
 * to the gateway's current endpoint under the download deadline. It then turns the answer into a
 * stored length, 0, or a negative code.
 */
#include "server/file_share.h"

#include <sys/stat.h>

#include <ctime>

#include "server/endpoints.h"
#include "util/file_io.h"
#include "util/numbers.h"

namespace orvane::server {
namespace {

// Percent-encoding of everything but unreserved ASCII, so any GBK name survives the form.
std::string urlEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Bytes are read unsigned, so a high GBK byte such as 0xB0 gives "%B0" and never a sign-extended
  // index into `hex`.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}


}  // namespace

std::string fileShareForm(const std::string& siteId, const std::string& fileName, int year, int month, int day,
                          int hour, int minute, int second) {
  // The site id is inserted as given; only the file name is percent-encoded.
  std::string form = "w=" + siteId + "&ctitle=" + urlEncode(fileName);
  const struct {
    const char* key;
    long long value;
  } numbers[] = {{"&year=", year},     {"&month=", month},   {"&day=", day},
                 {"&hour=", hour},     {"&minute=", minute}, {"&second=", second},
                 {"&maxlen=", kFileShareMaxLength}};
  for (const auto& n : numbers) {
    form += n.key;
    util::appendInteger(form, n.value);
  }
  return form;
}

int fetchSharedFile(util::SharedHttpRequest& http, const GatewayConfig& gateway, const std::string& siteId,
                    const std::string& localPath) {
  if (!http.setup(true)) return kFileShareNoBuffer;
  const auto slash = localPath.rfind('/');
  const std::string name = slash == std::string::npos ? localPath : localPath.substr(slash + 1);
  if (name.empty()) return kFileShareEmptyName;
  // The name may take at most 400 bytes once encoded.
  if (urlEncode(name).size() > 400) return kFileShareEmptyName;

  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  struct stat st {};
  // When stat fails, for example because there is no local copy yet, all six time fields stay 0.
  if (::stat(localPath.c_str(), &st) == 0) {
    std::tm t{};
    localtime_r(&st.st_mtime, &t);
    y = t.tm_year + 1900;
    mo = t.tm_mon + 1;
    d = t.tm_mday;
    h = t.tm_hour;
    mi = t.tm_min;
    s = t.tm_sec;
  }
  const std::string form = fileShareForm(siteId, name, y, mo, d, h, mi, s);
  const GatewayEndpoint to = gateway.endpoint();
  util::HttpRequest& request = http.prepare(to.host, to.port, endpoints::kFileShare, form);
  const long long deadlineMs = gateway.deadlines().download.count();
  // The download deadline is clamped into 1..0x7fffffff ms: zero or negative becomes 1, and 600000
  // passes unchanged.
  request.deadlineMs = deadlineMs > 0x7fffffffLL ? 0x7fffffff : static_cast<int>(deadlineMs < 1 ? 1 : deadlineMs);
  const int n = http.execute();
  if (n < 0) return n;
  // Only a 200 carries a file: an error page of a server or proxy must not replace one.
  if (http.request().status != 200) return kFileShareError;
  const std::string_view body = http.body();
  // A body of two bytes or fewer is a status answer: one starting with '0' means the copy is
  // current, anything else is an error, and the local file is left untouched.
  if (body.size() < 3) return !body.empty() && body[0] == '0' ? 0 : kFileShareError;
  // Only bodies under 1000 bytes are searched for the error page text, so a large file that
  // contains those words is still stored.
  if (body.size() < 1000 && body.find("Error 50") != std::string_view::npos) return kFileShareServerError;
  if (!util::replaceFile(localPath, body)) return kFileShareWriteFailed;
  return static_cast<int>(body.size());
}

}  // namespace orvane::server
