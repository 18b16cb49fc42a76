// The Orvane client executable: the main window with the work pages this build has.
#include <memory>
#include <string>
#include <vector>

#include <QDialog>

#include <cstdio>
#include <string_view>

#include "app/application.h"
#include "app/main_entry.h"
#include "app/ui/gui_main.h"
#include "market/json_gateway.h"
#include "market/order_source.h"
#include "market/ui/account_dialog.h"
#include "market/ui/postal_service_install.h"
#include "lookup/ui/address_lookups.h"
#include "print/office_loader.h"
#include "print/ui/print_confirm_dialog.h"
#include "print/ui/printer_dialogs.h"
#include "print/ui/quick_scan_dialog.h"
#include "print/ui/template_choice_dialog.h"
#include "records/ui/checkpoint_page.h"
#include "records/ui/pre_record_page.h"
#include "records/ui/server_pre_record_page.h"
#include "records/ui/server_record_page.h"
#include "records/ui/settlement_page.h"
#include "records/ui/upload_runner.h"
#include "scale/ui/scale_commands.h"
#include "store/ui/address_book_page.h"
#include "market/ui/shipment_page.h"
#include "lookup/ui/quote_window.h"

// Takes "--remote-area HOST[:PORT]" out of the command line and sets the remote-area service
// with it; the rest goes on to the window's own options. False for a wrong value.
static bool takeRemoteAreaOption(int& argc, char** argv) {
  // Each "--remote-area" and its value are removed from argv and argc, so the command-line parser
  // and runMain never see them; any number of occurrences is handled, and the value of the last
  // one is the one set.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--remote-area") continue;
    // A missing value (the option is the last argument) or one that setRemoteAreaHost refuses ends
    // the scan with a message, and main then exits with status 2.
    if (i + 1 >= argc || !orvane::lookup::setRemoteAreaHost(argv[i + 1])) {
      std::fprintf(stderr, "--remote-area takes HOST or HOST:PORT\n");
      return false;
    }
    // Shifts every later entry two places left, including argv[argc], the terminating null
    // pointer, which lands at the new argv[argc]. Example: {prog, --remote-area, h:81, -x, null}
    // with argc 4 becomes {prog, -x, null} with argc 2.
    for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
    argc -= 2;
    // The slot at i now holds the argument that followed the value, so it is looked at again on
    // the next pass.
    --i;
  }
  return true;
}

namespace {

// The marketplace order import of the pre-record list: the account dialog opened for the
// download; the accounts chosen there and the creation time range become an import run on a
// worker (only while logged in: the accounts and their tokens are the customer's on the server).
orvane::import::ui::ImportJob::Source downloadMarketplaceOrders(orvane::app::Application& app,
                                                                orvane::platform::Prompter& prompter,
                                                                QWidget* parent) {
  namespace market = orvane::market;
  namespace import = orvane::import;
  // A customerId of 0 or less counts as not logged in; the empty Source returned here and below
  // means nothing is imported.
  const auto login = app.session().currentLogin();
  if (!login || login->customerId <= 0) {
    prompter.warning("请先登入服务器。", "");
    return {};
  }
  market::ui::AccountDialog dialog(app, prompter, market::ui::AccountDialog::Mode::OrderDownload, parent);
  // A cancelled dialog, or one closed with no account chosen, also gives the empty Source.
  if (dialog.exec() != QDialog::Accepted || dialog.chosenAccounts().empty()) return {};
  // The accounts are held through a shared pointer, so the returned closure, which runs later on a
  // worker, keeps them alive, and copies of the closure share one vector.
  auto accounts = std::make_shared<std::vector<market::MarketAccount>>(dialog.chosenAccounts());
  import::MarketImportRequest request;
  request.accounts = market::importAccounts(*accounts);
  request.start = dialog.dateFrom().toStdString();
  request.end = dialog.dateTo().toStdString();
  request.orderToReference = app.settings().matchOrdersByReference;
  // The API client is built now from the current login, site id and gateway; the worker uses these
  // values even if the session changes before the run starts.
  const market::DoApiClient client = market::doApiClient(*login, app.settings().siteId, app.gateway());
  const std::string pictures = app.programDirectory() + "DATA_PIC/Ali";
  return [accounts, request, client, pictures](const import::ImportTemplate& base, const import::ImportOptions& options,
                                               import::ImportServices& services, const import::ImportControl& control) {
    // A new order source is built for each run from the captured accounts, client and picture
    // directory.
    market::MarketplaceOrderSource source(*accounts, market::marketLink(&client), pictures);
    const import::MarketImportResult r =
        import::importMarketplaceOrders(request, source, base, options, services, control);
    import::ImportResult result;
    result.stored = r.imported;
    result.messages = r.messages;
    result.endMessage = r.endMessage;
    result.cancelled = r.cancelled;
    result.storedIds = r.storedIds;
    return result;
  };
}

}  // namespace

int main(int argc, char** argv) {
  // The remote-area option is taken out first, so a wrong value ends the program with status 2
  // before any module or window is set up.
  if (!takeRemoteAreaOption(argc, argv)) return 2;
  using orvane::records::ui::CheckpointPage;
  using orvane::records::ui::PreRecordPage;
  using orvane::records::ui::ServerRecordPage;
  using orvane::records::ui::SettlementPage;
  // Printing and exports go through the office module, opened when first needed.
  orvane::print::useOfficeModule();
  {
    // Only the marketplace authorisation, token and API values are used from the parsed command
    // line, and they are handed on before any page exists.
    const orvane::app::CommandLine line = orvane::app::parseCommandLine(argc, argv);
    orvane::market::ui::setMarketCommandLine(line.marketAuth, line.marketToken, line.marketApi);
  }
  orvane::app::ui::PageSet pages;
  // Maps a page index to a new page; indices 0 to 6 each give one page, and any other index gives
  // nullptr.
  pages.make = [](orvane::app::Application& app, orvane::platform::Prompter& prompter, int index,
                  QWidget* parent) -> orvane::app::ui::WorkPage* {
    if (index == 0) return new PreRecordPage(app, prompter, parent);
    if (index == 1) return new ServerRecordPage(app, prompter, parent);
    if (index == 2) return new CheckpointPage(app, prompter, parent);
    if (index == 4) return new SettlementPage(app, prompter, parent);
    if (index == 5) return new orvane::records::ui::ServerPreRecordPage(app, prompter, parent);
    if (index == 3) return new orvane::store::ui::AddressBookPage(app, prompter, parent);
    if (index == 6) return new orvane::market::ui::ShipmentPage(app, prompter, parent);
    return nullptr;
  };
  // The command list starts as the pre-record page's own list, and the other pages' commands are
  // appended in page order.
  pages.commands = PreRecordPage::commands();
  for (int id : ServerRecordPage::commands()) pages.commands.push_back(id);
  for (int id : CheckpointPage::commands()) pages.commands.push_back(id);
  for (int id : SettlementPage::commands()) pages.commands.push_back(id);
  for (int id : orvane::records::ui::ServerPreRecordPage::commands()) pages.commands.push_back(id);
  for (int id : orvane::store::ui::AddressBookPage::commands()) pages.commands.push_back(id);
  for (int id : orvane::market::ui::ShipmentPage::commands()) pages.commands.push_back(id);
  pages.frameCommands.push_back(orvane::records::ui::installSettlementSummary);
  pages.frameCommands.push_back(
      [](orvane::app::ui::CMainFrame& frame, orvane::app::Application& app, orvane::platform::Prompter& prompter) {
        orvane::records::ui::installUploadCommands(app, prompter, frame);
      });
  pages.frameCommands.push_back(orvane::print::ui::installTemplateCommands);
  pages.frameCommands.push_back(orvane::print::ui::installPrinterCommands);
  pages.frameCommands.push_back(orvane::scale::ui::installScaleCommands);
  pages.frameCommands.push_back(orvane::market::ui::installPostalService);
  pages.dialogPictures.push_back(orvane::print::ui::saveTemplateDialogPicture);
  pages.dialogPictures.push_back(orvane::print::ui::savePrintConfirmPicture);
  pages.dialogPictures.push_back(orvane::print::ui::saveQuickScanPicture);
  pages.dialogPictures.push_back(orvane::print::ui::savePrinterAssociationPicture);
  pages.dialogPictures.push_back(orvane::scale::ui::saveScalePictures);
  pages.frameCommands.push_back(orvane::market::ui::installMarketAccountCommands);
  pages.dialogPictures.push_back(orvane::market::ui::saveMarketAccountPicture);
  pages.dialogPictures.push_back(orvane::store::ui::saveContactPopupPicture);
  pages.frameCommands.push_back(orvane::lookup::ui::installQuoteCommand);
  pages.dialogPictures.push_back(orvane::lookup::ui::saveQuotePicture);
  pages.dialogPictures.push_back(orvane::lookup::ui::saveAddressPictures);
  // Registers the marketplace order download before runMain, so the pre-record page already has it
  // when it is created.
  PreRecordPage::setOrderDownload(downloadMarketplaceOrders);
  const int status = orvane::app::ui::runMain(argc, argv, pages);
  // Closes the office module opened at the start, once the window loop has returned.
  orvane::print::shutdownOffice();
  return status;
}
