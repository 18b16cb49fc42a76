#pragma once
// The application object: start-up before the main window exists, and shutdown.
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lookup/zones.h"
#include "entry/numbers.h"
#include "store/settings.h"
#include "app/workers.h"
#include "platform/instance.h"
#include "platform/prompter.h"
#include "platform/sound.h"
#include "print/print_context.h"
#include "print/printers.h"
#include "print/spreadsheet.h"
#include "print/template_download.h"
#include "print/template_files.h"
#include "scale/scale_reader.h"
#include "server/base_data.h"
#include "server/gateway.h"
#include "server/session.h"
#include "util/http_shared.h"
#include "store/goods_dictionary.h"
#include "store/address_book.h"
#include "store/tables.h"

namespace orvane::app {

// Start-up refuses to run with less free space than this on the home directory's volume.
inline constexpr std::int64_t kMinimumFreeSpace = 150000000;

struct StartupOptions {
  std::string home;        // the home directory (created when missing)
  std::string runtimeDir;  // where the instance lock lives; empty: platform::runtimeDirectory()
  // Injectable for tests; empty means the real file system and clock.
  std::function<std::int64_t(const std::string&)> freeSpace;
  std::function<std::tm()> localDate;
  // "HOST" or "HOST:PORT": the company server instead of the built-in host.
  std::string server;
};

enum class StartResult {
  Started,         // every step ran; the program goes on
  AlreadyRunning,  // another instance has this home; it was asked to come forward; end silently
  Failed,          // a step failed and showed its message; end the program
};

class Application {
 public:
  explicit Application(platform::Prompter& prompter);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  StartResult initInstance(const StartupOptions& options);
  // Logs in without the dialog (automation, demo): the same checks and messages as the
  // dialog's confirm, shown through `prompter`. The reference data is downloaded when the
  // settings check the dialog's download box. True when a valid login exists afterwards.
  bool loginWith(const std::u16string& account, const std::u16string& password, platform::Prompter& prompter);
  // What start-up does once a login exists: the newer shared files, then the reference data
  // from its cache.
  void afterLogin();
  // The reference-data download the login dialog and the menu start. Returns its result.
  int downloadBaseData();
  // The print template download (the login box's, silent, and the menu's): into DATA_MODEL,
  // the old templates deleted as emskind.txt's switch says once every template arrived.
  // Templates already in use stay until they are chosen again or the next start.
  print::TemplateDownload downloadTemplates();
  // The menu command: the download, then its message ("共下载更新 %d 个打印模版。" or why it
  // failed) through `prompter`. Returns the download's result (0: completed).
  int downloadTemplatesCommand(platform::Prompter& prompter);
  // A start-up step once the main window is shown: the barcode fonts missing from the user's
  // font folder are installed; when any was and an office is running, that office is ended, so
  // the next print starts one that sees them. Failures are only noted in the steps (the fonts
  // are tried again at the next start). Returns how many were installed.
  int installBarcodeFonts();
  // The last start-up step, once the main window is up: marketplace pictures in DATA_PIC/Ali
  // written more than 60 days before the start date are deleted. Returns how many went.
  int removeOldPictures();
  // The start-up step after the barcode fonts: the printer associations of printerset_x1.dat
  // whose queues are installed (none on a workstation with fewer than two queues).
  void loadPrinterAssociations();
  // The start-up step that loads the zip-zone tables (refreshed after the login), then the
  // batch pass that writes their zones into every consignment. Returns the records saved.
  int loadZoneTables();
  // The zip zones: consignments take theirs after each save and on the clerk's refresh.
  lookup::ZoneBook& zones() { return zones_; }
  // Extended definitions applied whenever the reference data loads.
  const server::KindDefinitionsHook& kindDefinitions() const { return kindHook_; }

  // Writes every table's mapping back to its file, under the table lock, so that a print run
  // reads current data. Returns how many of the six tables were written back.
  int flushTables();
  // Told of each table flushTables writes back, in order, with flush's result (1 or 0).
  void setFlushObserver(std::function<void(const store::TableFile&, int)> observer) {
    flushObserver_ = std::move(observer);
  }

  // Asked when the main window is to close: true to close. Asks while consignments wait for
  // upload, counted in the file when a failure has closed their table. Call it only once
  // start-up has set the table lock: it takes that lock.
  bool confirmClose();
  // Consignments waiting for upload, under the table lock.
  int unsentConsignments();

  // How reports for the clerk reach the window thread from inside a table call: `post` runs
  // its argument there later, once the current action (and the table lock it holds) is over.
  // Without one (console, tests) reports are shown at once through the prompter.
  using WindowPost = std::function<void(std::function<void()>)>;
  void setWindowPost(WindowPost post);
  void exitInstance();

  // The home directory with a trailing '/'.
  const std::string& programDirectory() const { return programDir_; }
  const std::string& monthDirectory() const { return monthDir_; }
  const std::string& dayDirectory() const { return dayDir_; }
  int localeId() const { return localeId_; }
  const std::string& instanceName() const { return instance_.name(); }
  std::uint32_t windowKey() const { return windowKey_; }
  // The local socket on which this instance takes activation requests of later starts.
  const std::string& activationPath() const { return instance_.activationPath(); }

  store::Tables& tables() { return *tables_; }
  // The address book over the contact table, its indexes built once the tables are open; every
  // call takes the table lock.
  store::AddressBook& addressBook() { return *addressBook_; }
  // The waybill numbers of the shipment table: one index per run, shared by every writer
  // that saves consignments, so that a number one of them stored counts as taken for all.
  entry::NumIndex& numIndex() { return numIndex_; }
  // Waybill numbers: the server's series (OP 12 with the current login) or workstation
  // numbers; configured from emskind.txt once, after the shared files were fetched.
  entry::WaybillNumbers& numbers() { return *numbers_; }
  const store::GoodsDictionary& goodsDictionary() const { return dictionary_; }
  store::AppSettings& settings() { return settings_; }
  // The current print template of each kind and the restricted waybill templates.
  print::TemplateSet& templates() { return templates_; }
  // The queue of each print run: the template's association, else the clerk's own choice.
  print::PrinterChoice& printers() { return printers_; }
  // Where every workbook (exports, print runs) comes from; by default the spreadsheet layer's
  // own factory, with this application's prompter for its questions.
  const print::WorkbookFactory& workbookFactory() const { return workbookFactory_; }
  void setWorkbookFactory(print::WorkbookFactory factory) { workbookFactory_ = std::move(factory); }
  server::GatewayConfig& gateway() { return gateway_; }
  server::SessionStore& session() { return *session_; }
  server::BaseDataStore& baseData() { return baseData_; }
  util::SharedHttpRequest& http() { return http_; }
  // Worker threads; all are stopped and joined before the tables close.
  Workers& workers() { return workers_; }

  // The workstation's one scale reader, configured from the settings at start-up; the window
  // that opened it last gets its readings. It closes (and joins its watcher) at exit.
  scale::ScaleReader& scaleReader() { return *scale_; }
  // Tests stand a reader of their own in (a scripted port, a fake clock).
  void setScaleReader(std::unique_ptr<scale::ScaleReader> reader);
  // The scale settings as start-up read them or the settings dialog last saved them.
  scale::ScaleSettings scaleSettings() const { return scale::ScaleSettings::fromBlock(settings_.scaleBlock); }
  // Takes saved scale settings: into the settings block and the reader.
  void applyScaleSettings(const scale::ScaleSettings& settings);
  // Spoken weights, result sounds and beeps: the process's sound board unless a test gave
  // one of its own (a recording sink).
  platform::SoundBoard& sounds() { return sounds_ ? *sounds_ : platform::sounds(); }
  void setSoundBoard(std::shared_ptr<platform::SoundBoard> board) { sounds_ = std::move(board); }
  const store::AppSettings& settings() const { return settings_; }

  // The postal service, set by the layer that builds it: the routes every print run tries
  // first (null: none) and the return-address check the saves run on a record before it is
  // stored (empty: none). Set once, before the pages are made.
  void setPostalService(std::shared_ptr<print::PostalRoutes> routes,
                        std::function<void(store::ShipmentRecord&)> returnAddressCheck) {
    postalRoutes_ = std::move(routes);
    returnAddressCheck_ = std::move(returnAddressCheck);
  }
  print::PostalRoutes* postalRoutes() const { return postalRoutes_.get(); }
  const std::function<void(store::ShipmentRecord&)>& returnAddressCheck() const { return returnAddressCheck_; }
  // A warning for the clerk from any thread: posted to the window thread when it has one
  // (never under the caller's table lock), else shown at once.
  void postWarning(const std::string& text);

  // What start-up did, one line a step, for the console run and the logs.
  const std::vector<std::string>& steps() const { return steps_; }

 private:
  StartResult fail(const std::string& text);
  bool makeDirectories(const std::tm& today);
  bool openTables();
  // A table closed by a failure while in use: its open message and the system's reason.
  void reportClosedTable(const std::string& openMessage, const store::TableFile& table);

  platform::Prompter& prompter_;
  platform::InstanceLock instance_;
  std::unique_ptr<store::Tables> tables_;
  std::unique_ptr<store::AddressBook> addressBook_;
  entry::NumIndex numIndex_;
  // Declared after the tables: destroyed (stopped and joined) before them.
  Workers workers_;
  std::unique_ptr<scale::ScaleReader> scale_;
  std::shared_ptr<platform::SoundBoard> sounds_;
  store::GoodsDictionary dictionary_;
  // Built-in values from construction on; the files are read at start-up.
  store::AppSettings settings_;
  server::GatewayConfig gateway_;
  std::unique_ptr<server::SessionStore> session_;
  server::BaseDataStore baseData_;
  lookup::ZoneBook zones_;
  print::TemplateSet templates_;
  print::PrinterChoice printers_;
  print::WorkbookFactory workbookFactory_;
  server::KindDefinitionsHook kindHook_;
  std::unique_ptr<entry::GatewayNumberRequester> numberRequester_;
  std::unique_ptr<entry::WaybillNumbers> numbers_;
  bool numberConfigRead_ = false;
  util::SharedHttpRequest http_;
  std::string programDir_;
  std::string monthDir_;
  std::string dayDir_;
  // The local date start-up ran on (the per-day directories and the picture clean-up use it).
  std::tm startDate_{};
  int localeId_ = 2052;
  std::uint32_t windowKey_ = 0;
  std::vector<std::string> steps_;
  std::function<void(const store::TableFile&, int)> flushObserver_;
  std::shared_ptr<print::PostalRoutes> postalRoutes_;
  std::function<void(store::ShipmentRecord&)> returnAddressCheck_;
  std::mutex postMutex_;
  WindowPost windowPost_;
};

}  // namespace orvane::app
