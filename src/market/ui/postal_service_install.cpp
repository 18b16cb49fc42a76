/*
 * Connects the application to the postal label routes. Each route call builds a fresh PostalLink
 * from the application's current settings, login, gateway, printers and label template, then hands
 * it to a PostalPrintRoutes object. That object writes new tracking numbers back into the
 * shipments table under the tables' lock and turns its messages into application warnings.
 * installPostalService registers these routes together with a return-address check that runs for
 * one shipment record at a time.
 */
#include "market/ui/postal_service_install.h"

#include "market/postal.h"
#include "platform/auto_reset_event.h"
#include "print/template_files.h"
#include "store/tables.h"

namespace orvane::market::ui {

namespace {

// A link as the application stands now: the kinds of its emskind.txt, its login, its gateway
// host, its printers and the current label template.
PostalLink linkOf(app::Application& app) {
  // Built anew on every call, so a change of settings, login, gateway or label template takes
  // effect on the next request.
  PostalLink link = postalLinkFor(app.programDirectory(), app.settings(), app.baseData().current(),
                                  app.session().currentLogin()->customerId);
  const server::GatewayEndpoint endpoint = app.gateway().endpoint();
  link.companyHost = endpoint.host;
  link.companyPort = endpoint.port;
  link.printers = &app.printers();
  if (auto label = app.templates().current(print::TemplateKind::Label)) link.labelTemplate = label->name();
  // The lambda keeps a reference to app, so the link must not outlive the application.
  link.beep = [&app](int hz, int ms) { app.sounds().beep(hz, ms); };
  return link;
}

class ApplicationPostalRoutes final : public print::PostalRoutes {
 public:
  explicit ApplicationPostalRoutes(app::Application& app) : app_(app) {}

  print::RouteResult postedRoute(const print::PrintConsignment& c, const std::string& folder) override {
    const PostalLink link = linkOf(app_);
    return routes(link).postedRoute(c, folder);
  }
  print::RouteResult labelService(const print::PrintConsignment& c, const std::string& folder) override {
    const PostalLink link = linkOf(app_);
    return routes(link).labelService(c, folder);
  }
  print::RouteResult pdfLink(const print::PrintConsignment& c, const std::string& folder) override {
    const PostalLink link = linkOf(app_);
    return routes(link).pdfLink(c, folder);
  }
  // Counts as configured when readPostalKinds finds at least one kind in the program directory.
  bool configured() const override { return !readPostalKinds(app_.programDirectory()).empty(); }
  bool batchLabels(const std::vector<store::ShipmentRecord>& records, int paper, std::string& message) override {
    const PostalLink link = linkOf(app_);
    std::string saved;
    postalPdfBatch(link, records, paper, std::string(), message, &saved);
    // Success is judged only by whether a saved file name came back.
    return !saved.empty();
  }

 private:
  PostalPrintRoutes routes(const PostalLink& link) {
    app::Application& app = app_;
    return PostalPrintRoutes(
        link,
        [&app](const store::ShipmentRecord& record) {
          // A new tracking number goes back into the table; the record may be gone meanwhile.
          platform::EventGuard guard(app.tables().lock);
          // The record is found again by id inside the lock, because its index may have changed; a
          // record no longer there is skipped.
          const int index = app.tables().shipments.indexOfId(record.id);
          if (index >= 0) app.tables().shipments.update(index, record);
        },
        [&app](const std::string& message) { app.postWarning(message); });
  }

  app::Application& app_;
};

}  // namespace

std::shared_ptr<print::PostalRoutes> applicationPostalRoutes(app::Application& app) {
  return std::make_shared<ApplicationPostalRoutes>(app);
}

void installPostalService(app::ui::CMainFrame&, app::Application& app, platform::Prompter&) {
  app.setPostalService(applicationPostalRoutes(app), [&app](store::ShipmentRecord& record) {
    // Only with a login: the check is signed with the customer's identifier.
    if (!app.session().currentLogin()->loggedIn()) return;
    const PostalLink link = linkOf(app);
    std::string message;
    // Warns only for a non-zero result that came with a message.
    if (returnAddressCheck(link, record, message) != 0 && !message.empty()) app.postWarning(message);
  });
}

}  // namespace orvane::market::ui
