#pragma once
// The carrier's public remote-area search ("/jsp/SearchServlet") as the double plays it: an
// HTML page by the posted postcode.
//   99999  45 remote places in a new random order each time, plus a place of 2 and one of 16
//          characters (which a reader must leave out)
//   10001  the "not a remote area" answer
//   88888  a table with an empty first cell and a cell left unclosed
//   other  a table without rows
#include <string>
#include <string_view>

namespace orvane::testserver::remote_area {

// The page (UTF-8) for a posted form body.
std::string searchPage(std::string_view formBody);

}  // namespace orvane::testserver::remote_area
