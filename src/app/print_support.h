#pragma once
// What print runs get from the application: the local consignment table as a record source
// (with the server's records through a fetch the caller supplies), and a print context filled
// from the application's settings, templates, reference data and login.
//
// Rules a caller must know:
// - TableRecordSource copies a consignment with its goods lines and pieces out under the table
//   lock and releases the lock before the run fills anything; MARKED is written under the lock
//   too. It may be used from the window thread and from a print worker alike.
// - A server record is never fetched while the table lock is held: the fetch is a network
//   call.
// - The context holds pointers into the application: it must not outlive it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "print/print_context.h"
#include "store/tables.h"

namespace orvane::app {

class Application;

// Fetches one record of the company server by its identifier, as a consignment to print;
// nothing, with the message the clerk is shown in `error` (UTF-8), when the fetch fails.
using ServerRecordFetch = std::function<std::optional<print::PrintConsignment>(std::int32_t id, std::string& error)>;

// Shown when a server record is asked for and no fetch was given (no login).
inline constexpr const char* kNoServerFetchText = "请先登入服务器。";

class TableRecordSource final : public print::RecordSource {
 public:
  // `tables` must be open with the lock set; `fetch` may be empty (server records then fail).
  explicit TableRecordSource(store::Tables& tables, ServerRecordFetch fetch = {});
  std::optional<print::PrintConsignment> obtain(const print::PrintSource& source, std::string& error) override;
  bool markPrinted(std::int32_t localId) override;
  std::optional<std::int32_t> findLocal(const std::string& gbkNumber, bool byTransferNumber) override;

 private:
  store::Tables& tables_;
  ServerRecordFetch fetch_;
};

// A context for runs of this application: its home, workbook factory, templates, settings,
// current reference data, goods dictionary, printer choice, the logged-in account and the
// application's postal routes (null when it has none), with `records` as the record source.
// The sink is left null (the caller sets what it has).
print::PrintContext makePrintContext(Application& application, print::RecordSource& records);

}  // namespace orvane::app
