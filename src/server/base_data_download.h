#pragma once
// Download of the reference data into the cache file, and the menu command that downloads and
// reloads it.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/prompter.h"
#include "server/base_data.h"
#include "server/gateway.h"

namespace orvane::server {

// Results of downloadBaseData.
inline constexpr int kBaseDataDone = 0;
inline constexpr int kBaseDataConnect = -100;   // socket, name, time-outs or connection
inline constexpr int kBaseDataAnswer = -101;    // status refused, or no body
inline constexpr int kBaseDataFile = -102;      // the cache file could not be written
inline constexpr int kBaseDataRedirect = -103;  // an invalid redirect, or a second one
// The data is no usable reference data: it ended before its closing 0x07, ran past
// kBaseDataMaxBytes, or yields no express kind when loaded.
inline constexpr int kBaseDataCut = -104;
// A download that outlasted the download deadline is the time-out it is.
inline constexpr int kBaseDataTimedOut = kBaseDataConnect;

// The most bytes the data may take, its closing 0x07 included: the work buffer the answer
// was always read into. A server that sends more is sending something else.
inline constexpr std::size_t kBaseDataMaxBytes = 8096000;

// Fetches the reference data of `siteId` from the gateway and stores it, scrambled, as the
// cache file `cachePath`. The data is written to `cachePath`.tmp and takes the cache's place
// only once its closing 0x07 arrived and the file loads with at least one express kind, so a
// failed, cut, oversized or unreadable download keeps the previous cache. A redirect answer is
// stored in `gateway` and followed once. The whole download, redirect included, ends after
// the gateway's download deadline at the latest.
int downloadBaseData(GatewayConfig& gateway, std::string_view siteId, const std::string& cachePath);

// The menu command: download, reload the cache file into `store` whatever the result, then
// show "系统基本数据更新完成。" or, when the download failed, "与服务器通讯失败。返回值：%d".
// Returns the download result.
int downloadBaseDataCommand(GatewayConfig& gateway, std::string_view siteId, const std::string& home,
                            BaseDataStore& store, const KindDefinitionsHook& hook, platform::Prompter& prompter);

}  // namespace orvane::server
