#include "app/application.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "app/old_files.h"
#include "platform/fonts.h"
#include "platform/paths.h"
#include "platform/sound.h"
#include "platform/system.h"
#include "print/office_loader.h"
#include "server/base_data_download.h"
#include "server/file_share.h"
#include "server/login.h"
#include "store/batch_store.h"

namespace orvane::app {
namespace {

std::tm today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm;
}

// Calendar date of `tm`: year, month 1-12, day.
struct Date {
  int year, month, day;
};
Date dateOf(const std::tm& tm) { return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}; }

}  // namespace

Application::Application(platform::Prompter& prompter)
    : prompter_(prompter), tables_(std::make_unique<store::Tables>()),
      addressBook_(std::make_unique<store::AddressBook>(tables_->contacts, &tables_->lock)),
      scale_(std::make_unique<scale::ScaleReader>()), workbookFactory_(print::defaultWorkbookFactory(&prompter)) {
  server::ServerSession initial;
  initial.defaultPayWay = settings_.defaultPayWay;
  initial.numberFlag = settings_.numberFlag;
  session_ = std::make_unique<server::SessionStore>(initial);
  numberRequester_ =
      std::make_unique<entry::GatewayNumberRequester>(gateway_, *session_, settings_.siteId, 0);
  entry::NumberServices services{baseData_, *session_, settings_, tables_.get(), [] {
                                   const std::tm t = today();
                                   return entry::LocalDate{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
                                 }};
  numbers_ = std::make_unique<entry::WaybillNumbers>(std::move(services), numberRequester_.get());
  // The kind order of emskind.txt goes into every reference data loaded; the configuration
  // itself (and the one-to-many cursors) stays as read at start-up.
  kindHook_ = [this](server::BaseData& data) { entry::applyKindOrder(numbers_->config(), data); };
}

Application::~Application() {
  // No worker may outlive the tables it works on.
  workers_.stopAll();
  // Tables close (and unlock their files) with their objects.
  tables_.reset();
}

StartResult Application::fail(const std::string& text) {
  prompter_.warning(text, "");
  return StartResult::Failed;
}

StartResult Application::initInstance(const StartupOptions& options) {
  // The home directory stands for the program directory: it must exist before anything else.
  std::string home = platform::absolutePath(options.home);
  if (options.home.empty() || !platform::makeDirectories(home)) return fail("系统路径搜索错误!");
  programDir_ = home == "/" ? home : home + "/";
  templates_.setHome(programDir_);
  // ok.wav and fail.wav placed in the home directory replace the result sounds the program carries.
  platform::setSoundHome(programDir_);
  steps_.push_back("home directory: " + programDir_);

  // One instance per home directory. A second start hands over to the first, silently.
  switch (instance_.acquire(home, options.runtimeDir)) {
    case platform::InstanceLock::Result::Acquired:
      break;
    case platform::InstanceLock::Result::AlreadyRunning:
      platform::requestActivation(instance_.activationPath());
      steps_.push_back("another instance runs for this home directory; asked it to come forward");
      return StartResult::AlreadyRunning;
    case platform::InstanceLock::Result::Failed:
      return fail("系统路径搜索错误!");
  }
  windowKey_ = platform::windowKey(instance_.name());
  steps_.push_back("instance " + instance_.name());

  localeId_ = platform::localeIdFromLang(std::getenv("LANG"));
  numberRequester_->setLocaleId(static_cast<std::uint32_t>(localeId_));
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);

  const std::tm now = options.localDate ? options.localDate() : today();
  startDate_ = now;
  if (!makeDirectories(now)) return StartResult::Failed;

  const std::int64_t free = options.freeSpace ? options.freeSpace(home) : platform::freeSpace(home);
  if (free < kMinimumFreeSpace)
    return fail("注意：工作盘剩余空间太小(<150MB),\r\n不能满足数据处理最低要求!\r\n程序将不会被启动！\r\n");
  steps_.push_back("free space " + std::to_string(free) + " bytes");

  if (!openTables()) return StartResult::Failed;

  // Consignments the server accepted in a run that ended before its batch did: they go before
  // anything reads the tables, so none of them is listed or sent again.
  const int compacted = store::removeUploaded(*tables_);
  if (compacted != 0)
    steps_.push_back("uploaded consignments removed: " + std::to_string(std::abs(compacted)) +
                     (compacted < 0 ? " (not on disk: " + tables_->shipments.ioErrorText() + ")" : ""));

  const Date d = dateOf(now);
  int trimmed = store::trimConfirmationQueue(tables_->xoo, d.year, d.month, d.day);
  if (trimmed != 0)
    steps_.push_back("confirmation queue: removed " + std::to_string(std::abs(trimmed)) + " old records" +
                     (trimmed < 0 ? " (not on disk: " + tables_->xoo.ioErrorText() + ")" : ""));

  const std::string dictionaryPath = programDir_ + "DATA_SYS/" + store::GoodsDictionary::kFileName;
  if (dictionary_.load(dictionaryPath))
    steps_.push_back("goods-name dictionary: " + std::to_string(dictionary_.size()) + " entries");
  else
    steps_.push_back("goods-name dictionary: none (" + dictionaryPath + ")");

  settings_.load(programDir_);
  steps_.push_back("settings: program number " + std::to_string(settings_.program.programNumber) + ", " +
                   std::to_string(settings_.prompts().size()) + " common phrases");
  scale_->applySettings(scaleSettings());
  if (sounds_) sounds_->setHomeDir(programDir_);

  // Every table is open: from here on writers on any thread take the table lock.
  tables_->lock.set();
  steps_.push_back("table lock set");
  addressBook_->rebuildIndexes();

  // The company server: the built-in host unless the command line names one; no redirect yet.
  gateway_.setServerHost(settings_.serverHost);
  gateway_.setPort(static_cast<std::uint16_t>(settings_.serverPort));
  if (!options.server.empty()) {
    // The command line checked the text already; a bad one keeps the built-in server.
    server::GatewayEndpoint chosen;
    if (server::parseHostPort(options.server, chosen)) {
      gateway_.setServerHost(chosen.host);
      gateway_.setPort(chosen.port);
    }
  }
  gateway_.clearRedirect();
  steps_.push_back("company server " + gateway_.serverHost() + ":" + std::to_string(gateway_.port()));

  if (!http_.setup()) return fail("网络通讯缓存分配失败\r\n程序将不会被启动！\r\n");
  return StartResult::Started;
}

bool Application::makeDirectories(const std::tm& now) {
  const Date d = dateOf(now);
  char month[32];
  char day[16];
  std::snprintf(month, sizeof month, "%d%02d", d.year, d.month);
  std::snprintf(day, sizeof day, "%02d", d.day);
  monthDir_ = programDir_ + "DATA_TEMP/" + month;
  dayDir_ = monthDir_ + "/" + day;
  const struct {
    std::string path;
    const char* message;
  } dirs[] = {
      {programDir_ + "DATA", "创建数据目录失败!"},
      {programDir_ + "DATA_SYS", "创建数据目录失败!"},
      {programDir_ + "DATA_TEMP", "创建临时数据目录失败!"},
      {monthDir_, "创建临时标签目录失败!"},
      {dayDir_, "创建临时标签目录失败!"},
      {programDir_ + "DATA_MODEL", "创建数据目录失败!"},
      {programDir_ + "DATA_PIC", "创建图片目录失败!"},
      {programDir_ + "DATA_PIC/Ali", "创建Ali图片目录失败!"},
  };
  for (const auto& dir : dirs) {
    if (!platform::ensureDirectory(dir.path)) {
      fail(dir.message);
      return false;
    }
  }
  steps_.push_back("directories ready (day directory " + dayDir_ + ")");
  return true;
}

bool Application::openTables() {
  store::Tables& t = *tables_;
  const std::string data = programDir_ + "DATA/";
  auto open = [&](auto& table, const char* message) {
    const std::string path = data + std::remove_reference_t<decltype(table)>::kFileName;
    const int records = table.openTable(path);
    if (!table.isOpen()) {
      steps_.push_back("table " + path + ": " + table.errorText() + " " + table.ioErrorText());
      fail(message);
      return false;
    }
    steps_.push_back("table " + path + ": " + std::to_string(records) + " records");
    table.setClosedHook([this, message](const store::TableFile& closed) { reportClosedTable(message, closed); });
    return true;
  };
  // In this order: a table held by another program stops start-up after the ones before it.
  const bool opened = open(t.contacts, "收/发件人数据文件打开失败\r\n请检查是否共享冲突!\r\n程序将不会被启动！\r\n") &&
         open(t.shipments, "预录业务数据文件打开失败\r\n请检查是否共享冲突!\r\n程序将不会被启动！\r\n") &&
         open(t.goods, "预录物品数据文件打开失败\r\n请检查是否共享冲突!\r\n程序将不会被启动！\r\n") &&
         open(t.pieces, "预录重量数据文件打开失败\r\n请检查是否共享冲突!\r\n程序将不会被启动！\r\n") &&
         open(t.checks, "检查点扫描数据文件打开失败\r\n请检查是否共享冲突!\r\n程序将不会被启动！\r\n") &&
         open(t.xoo, "电商发货确认数据文件打开失败\r\n请检查是否共享冲突!\r\n程序将不会被启动！\r\n");
  if (!opened) return false;
  // Goods lines and pieces of a batch killed before its consignments were stored: they go
  // before any writer could give a new consignment their parent's identifier.
  const int orphans = store::removeOrphanChildren(t);
  if (orphans != 0)
    steps_.push_back("leftover goods lines and pieces removed: " + std::to_string(std::abs(orphans)) +
                     (orphans < 0 ? " (not on disk)" : ""));
  // A replacement of a consignment's goods lines or pieces cut off half way: finished, so the
  // consignment holds the new ones only.
  const int replaced = store::finishChildReplacements(t);
  if (replaced != 0)
    steps_.push_back("cut-off replacements of goods lines and pieces finished: " + std::to_string(std::abs(replaced)) +
                     (replaced < 0 ? " (not on disk)" : ""));
  // Goods lines and pieces of a consignment whose removal was cut off between the record and
  // its children: nothing would ever list, send or remove them.
  const int ownerless = store::removeChildrenOfRemoved(t);
  if (ownerless != 0)
    steps_.push_back("goods lines and pieces of removed consignments removed: " + std::to_string(std::abs(ownerless)) +
                     (ownerless < 0 ? " (not on disk)" : ""));
  return true;
}

bool Application::loginWith(const std::u16string& account, const std::u16string& password,
                            platform::Prompter& prompter) {
  server::LoginSetup setup;
  setup.gateway = &gateway_;
  setup.siteId = settings_.siteId;
  setup.updateBaseData = settings_.loginUpdateBoxesChecked;
  setup.downloadBaseData = [this] { downloadBaseData(); };
  setup.updateTemplates = settings_.loginUpdateBoxesChecked;
  setup.downloadTemplates = [this] { downloadTemplates(); };
  const bool ok = server::confirmLogin(account, password, setup, *session_, prompter);
  steps_.push_back(ok ? "logged in" : "login refused");
  return ok && session_->currentLogin()->customerId > 0;
}

int Application::downloadBaseData() {
  const int result = server::downloadBaseData(gateway_, settings_.siteId, server::baseDataCachePath(programDir_));
  steps_.push_back("reference data download: " + std::to_string(result));
  return result;
}

print::TemplateDownload Application::downloadTemplates() {
  print::TemplateDownload d =
      print::downloadTemplates(gateway_, settings_.siteId, programDir_, print::deleteOldTemplatesSwitch(programDir_));
  steps_.push_back("print templates download: " + (d.completed ? std::to_string(d.written) + " of " +
                                                                     std::to_string(d.listed) + " written"
                                                               : "failed (" + std::to_string(d.result) + ")"));
  return d;
}

int Application::downloadTemplatesCommand(platform::Prompter& prompter) {
  const print::TemplateDownload d = downloadTemplates();
  if (d.completed)
    prompter.info(d.message, "");
  else
    prompter.warning(d.message, "");
  return d.result;
}

int Application::flushTables() {
  store::Tables& t = *tables_;
  // A worker may write (and so remap) a table meanwhile: writing back holds the lock too.
  platform::EventGuard guard(t.lock);
  int flushed = 0;
  store::TableFile* const all[] = {&t.contacts, &t.shipments, &t.goods, &t.pieces, &t.checks, &t.xoo};
  for (store::TableFile* table : all) {
    const int result = table->flush();
    flushed += result == 1 ? 1 : 0;
    if (flushObserver_) flushObserver_(*table, result);
  }
  return flushed;
}

int Application::installBarcodeFonts() {
  std::string error;
  const int installed = platform::installBarcodeFonts(error);
  steps_.push_back("barcode fonts: " + std::to_string(installed) + " installed" + (error.empty() ? "" : " (" + error + ")"));
  // An office reads its fonts once, when it starts.
  if (installed > 0 && print::officeProcessId() != 0) print::shutdownOffice();
  return installed;
}

int Application::removeOldPictures() {
  const int removed = removeOldFiles(programDir_ + "DATA_PIC/Ali", startDate_, kPictureMaxAgeDays);
  steps_.push_back("old marketplace pictures: " + (removed < 0 ? std::string("folder not readable")
                                                               : std::to_string(removed) + " deleted"));
  return removed;
}

int Application::loadZoneTables() {
  const int definitions = zones_.loadFiles(programDir_);
  const int saved = definitions > 0 ? lookup::applyZonesToAll(zones_, *tables_) : 0;
  steps_.push_back("zone tables: " + std::to_string(definitions) + " definitions, " + std::to_string(saved) +
                   " consignments given their zones");
  return saved;
}

void Application::loadPrinterAssociations() {
  const std::vector<std::string> installed = print::installedPrinters();
  printers_.load(programDir_, installed);
  steps_.push_back("printer associations: " + std::to_string(printers_.associations().size()) + " kept (" +
                   std::to_string(installed.size()) + " queues installed)");
}

void Application::afterLogin() {
  if (settings_.fetchSharedFiles) {
    const int r = server::fetchSharedFile(http_, gateway_, settings_.siteId, programDir_ + "emskind.txt");
    steps_.push_back("emskind.txt: " + std::string(r > 0 ? "newer copy stored" : r == 0 ? "current" : "not fetched (") +
                     (r < 0 ? std::to_string(r) + ")" : ""));
    const int zoneFiles = lookup::refreshZoneFiles(http_, gateway_, settings_.siteId, programDir_);
    steps_.push_back("zone files: " + std::to_string(zoneFiles) + " newer copies stored");
  }
  if (!numberConfigRead_) {
    numberConfigRead_ = true;
    entry::NumberConfig config;
    const bool read = entry::readNumberConfig(programDir_, config);
    entry::applyNumberSettings(config, settings_);
    numbers_->setConfig(std::move(config));
    steps_.push_back(read ? "emskind.txt read" : "emskind.txt: none or too long, defaults kept");
  }
  baseData_.reload(server::baseDataCachePath(programDir_), kindHook_);
  steps_.push_back("reference data loaded");
  // The default templates; a kind whose default is missing has none until one is chosen.
  const int loaded = templates_.loadDefaults();
  steps_.push_back("print templates: " + std::to_string(loaded) + " of 3 defaults loaded");
}

void Application::setWindowPost(WindowPost post) {
  std::lock_guard<std::mutex> lock(postMutex_);
  windowPost_ = std::move(post);
}

void Application::reportClosedTable(const std::string& openMessage, const store::TableFile& table) {
  const std::string reason = table.ioErrorText().empty() ? table.errorText() : table.ioErrorText();
  // The table's start-up message without its last line: the program is running already and
  // goes on; only this table is out of use.
  std::string text = openMessage;
  if (const auto cut = text.find("程序将不会被启动！"); cut != std::string::npos) text.erase(cut);
  text += reason;
  // This runs inside the failing table call, possibly on a worker and under the table lock: a
  // message box there would hold the lock for as long as it is open, or wait for a window
  // thread that waits for the lock.
  WindowPost post;
  {
    std::lock_guard<std::mutex> lock(postMutex_);
    post = windowPost_;
  }
  if (post)
    post([this, text] { prompter_.warning(text, ""); });
  else
    prompter_.warning(text, "");
}

void Application::postWarning(const std::string& text) {
  WindowPost post;
  {
    std::lock_guard<std::mutex> lock(postMutex_);
    post = windowPost_;
  }
  if (post)
    post([this, text] { prompter_.warning(text, ""); });
  else
    prompter_.warning(text, "");
}

int Application::unsentConsignments() {
  store::ShipmentTable& shipments = tables_->shipments;
  // Accepted ones wait only for their removal: they are not waiting for upload.
  auto waiting = [](store::TableFile& table) {
    int n = 0;
    for (int i = 0; i < table.count(); ++i) {
      const auto* r = static_cast<const store::ShipmentRecord*>(table.recordAt(i));
      if (r && !store::isUploaded(*r)) ++n;
    }
    return n;
  };
  // A worker may be removing uploaded consignments at this moment.
  platform::EventGuard guard(tables_->lock);
  if (shipments.isOpen()) return waiting(shipments);
  // Closed by a failure while in use: the records are still in the file.
  if (shipments.path().empty()) return 0;
  store::TableFile file;
  return file.openReadOnly(shipments.path(), shipments.recordLength()) == 1 ? waiting(file) : 0;
}

bool Application::confirmClose() {
  const int waiting = unsentConsignments();
  if (waiting <= 0) return true;
  char text[256];
  std::snprintf(text, sizeof text,
                "有 %d 条未上传的预录单信息\r\n━━━━━━━━━━━━━━━\r\n依然要关闭程序吗？请确认。", waiting);
  return prompter_.question(text, "退出确认提示");
}

void Application::setScaleReader(std::unique_ptr<scale::ScaleReader> reader) {
  if (!reader) return;
  scale_->close();
  scale_ = std::move(reader);
  scale_->applySettings(scaleSettings());
}

void Application::applyScaleSettings(const scale::ScaleSettings& settings) {
  settings_.scaleBlock = settings.toBlock();
  scale_->applySettings(settings);
}

void Application::exitInstance() {
  workers_.stopAll();
  scale_->close();
  if (session_->isLoggedIn()) server::writeLastAccount(programDir_, session_->currentLogin()->account);
  // The tables close last, when the application object goes.
  steps_.push_back("shut down");
}

}  // namespace orvane::app
