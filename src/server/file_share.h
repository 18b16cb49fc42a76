#pragma once
// The shared-file request: the server keeps the newest copy of some files (emskind.txt, the
// zone tables); the client sends the name and the date of its own copy and gets either "0"
// (its copy is current) or the newer content.
#include <string>

#include "server/gateway.h"
#include "util/http_shared.h"

namespace orvane::server {

// Largest file the server may send: the longest body the shared request's buffer takes. A
// larger figure would have the server send files the client then refuses at every start.
inline constexpr int kFileShareMaxLength = static_cast<int>(util::SharedHttpRequest::kLargestBody);

// Results below 1 besides 0 ("no newer file").
inline constexpr int kFileShareNoBuffer = -1;
inline constexpr int kFileShareError = -2;     // a short answer other than "0"
inline constexpr int kFileShareEmptyName = -4;
inline constexpr int kFileShareServerError = -5;  // the server's "Error 50" page
inline constexpr int kFileShareWriteFailed = -6;  // the new content could not be stored

// The form text of the request for `fileName` (GBK) whose local copy was last written at the
// given local time (all zero when there is none).
std::string fileShareForm(const std::string& siteId, const std::string& fileName, int year, int month, int day,
                          int hour, int minute, int second);

// Asks for a newer copy of `localPath` (its last path element is the name the server knows).
// Returns the new file's length when one was stored (the local file is replaced whole, only
// after the complete answer arrived), 0 when the local copy is current, or a negative result:
// the codes above, or the HTTP client's (a body that did not fit is -204 and changes nothing;
// an answer that outlasts the gateway's download deadline is -123).
int fetchSharedFile(util::SharedHttpRequest& http, const GatewayConfig& gateway, const std::string& siteId,
                    const std::string& localPath);

}  // namespace orvane::server
