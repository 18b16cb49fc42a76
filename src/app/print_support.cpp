/*
 * TableRecordSource gives the printing code the records it prints. obtain() takes them either from
 * a server fetch callback or by copying them out of the local tables while holding their lock.
 * markPrinted() and findLocal() also work on the local shipment table under that same lock.
 * makePrintContext() collects the application's printing services into a PrintContext that points
 * at the given record source.
 */
#include "app/print_support.h"

#include "app/application.h"
#include "entry/table_access.h"
#include "platform/auto_reset_event.h"
#include "util/utf.h"

namespace orvane::app {

TableRecordSource::TableRecordSource(store::Tables& tables, ServerRecordFetch fetch)
    : tables_(tables), fetch_(std::move(fetch)) {}

std::optional<print::PrintConsignment> TableRecordSource::obtain(const print::PrintSource& source,
                                                                 std::string& error) {
  // The error is cleared so that a success leaves it empty. On the server path, the fetch callback
  // may fill it.
  error.clear();
  if (source.fromServer()) {
    // Outside the table lock: the fetch waits on the network.
    if (!fetch_) {
      error = kNoServerFetchText;
      return std::nullopt;
    }
    std::optional<print::PrintConsignment> fetched = fetch_(source.id, error);
    // The flag is set here on every fetched consignment, whatever the callback returned.
    if (fetched) fetched->fromServer = true;
    return fetched;
  }
  print::PrintConsignment out;
  {
    platform::EventGuard guard(tables_.lock);
    // An id of zero or below is never looked up and ends in the "record gone" error.
    const store::ShipmentRecord* r = source.id > 0 ? tables_.shipments.byId(source.id) : nullptr;
    // An uploaded record only waits for its removal: it is no longer the clerk's to print.
    if (r && !store::isUploaded(*r)) {
      // The record, goods and pieces are copied while the lock is held, so the consignment stays
      // valid after the guard releases it.
      out.record = *r;
      tables_.goods.copyAllOfParent(out.goods, source.id);
      tables_.pieces.copyAllOfParent(out.pieces, source.id);
      return out;
    }
  }
  // A missing id, an unknown id and an uploaded record all lead to this same text, converted from
  // UTF-16.
  error = util::utf16ToUtf8(entry::kRecordGoneText);
  return std::nullopt;
}

bool TableRecordSource::markPrinted(std::int32_t localId) {
  platform::EventGuard guard(tables_.lock);
  const int index = localId > 0 ? tables_.shipments.indexOfId(localId) : -1;
  if (index < 0) return false;
  // The stored record is changed through a copy and written back with update(), not edited in
  // place.
  store::ShipmentRecord r = *tables_.shipments.at(index);
  // A record that is already marked counts as success without another write.
  if (r.MARKED == 1) return true;
  r.MARKED = 1;
  // Below 0: changed but not written back; the mark is there, yet not safely saved.
  return tables_.shipments.update(index, r) > 0;
}

std::optional<std::int32_t> TableRecordSource::findLocal(const std::string& gbkNumber, bool byTransferNumber) {
  // An empty number returns at once, without taking the lock.
  if (gbkNumber.empty()) return std::nullopt;
  platform::EventGuard guard(tables_.lock);
  // The flag chooses between the two number columns searched, findByNo() or findByNum().
  const int index = byTransferNumber ? tables_.shipments.findByNo(gbkNumber) : tables_.shipments.findByNum(gbkNumber);
  if (index < 0) return std::nullopt;
  const store::ShipmentRecord* r = tables_.shipments.at(index);
  // Uploaded records are hidden here just as in obtain().
  if (!r || store::isUploaded(*r)) return std::nullopt;
  return r->id;
}

print::PrintContext makePrintContext(Application& application, print::RecordSource& records) {
  print::PrintContext context;
  context.programDirectory = application.programDirectory();
  context.workbooks = application.workbookFactory();
  context.templates = &application.templates();
  context.settings = &application.settings();
  context.baseData = application.baseData().current();
  context.dictionary = &application.goodsDictionary();
  const auto login = application.session().currentLogin();
  // The account is filled only while logged in, and otherwise keeps its default value.
  if (login->loggedIn()) context.account = login->account;
  // The context keeps only pointers to `records` and to the application's objects, so all of them
  // must outlive it.
  context.records = &records;
  context.printers = &application.printers();
  context.postal = application.postalRoutes();
  return context;
}

}  // namespace orvane::app
