// Upload and pricing from the command line: upload sends pre-records (or checkpoint scans) as
// the upload dialog does, price asks the freight of pre-records and stores it in AMOUNT.
#include <signal.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/output.h"
#include "cli/session_support.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "records/pricing.h"
#include "records/upload_job.h"
#include "server/base_data.h"
#include "store/batch_store.h"
#include "store/settings.h"
#include "store/tables.h"
#include "util/encoding.h"
#include "util/money.h"
#include "util/numbers.h"
#include "util/utf.h"

namespace orvane::cli {
namespace {

// These two overloads turn GBK bytes or UTF-16 text into UTF-8 for printing.
std::string utf8(std::string_view gbk) { return util::utf16ToUtf8(util::gbkToUtf16(gbk)); }
std::string utf8(const std::u16string& text) { return util::utf16ToUtf8(text); }

// Ctrl+C asks the batch to stop after the record in work, as the dialog's "取消关闭" does.
volatile sig_atomic_t gInterrupted = 0;
// The handler only sets the flag. The observers read it after each record and then ask the job to
// stop.
void onInterrupt(int) { gInterrupted = 1; }

// Installs onInterrupt for SIGINT for its lifetime and puts the previous handler back on
// destruction. All guards share gInterrupted, so only one should exist at a time.
class InterruptGuard {
 public:
  InterruptGuard() {
    // Clears the flag first, so an interrupt left over from an earlier batch in the same process
    // does not stop this one.
    gInterrupted = 0;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls cut off by Ctrl+C are resumed instead of failing, so the
    // record in work can finish.
    action.sa_flags = SA_RESTART;
    // If installation fails, SIGINT keeps its earlier handling and the destructor restores
    // nothing.
    installed_ = sigaction(SIGINT, &action, &previous_) == 0;
  }
  ~InterruptGuard() {
    if (installed_) sigaction(SIGINT, &previous_, nullptr);
  }
  // Copying is forbidden so that only one object restores the saved handler.
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
  bool interrupted() const { return gInterrupted != 0; }

 private:
  struct sigaction previous_ {};
  bool installed_ = false;
};

// "1,2,3" -> ids; false for anything else.
bool parseIds(const std::string& text, std::vector<std::int32_t>& out) {
  // Walks the text piece by piece. For "3,7": start 0 finds the comma at 1 and reads 3; start 2
  // finds no comma, clamps to size 3 and reads 7; start becomes 4 and the loop ends.
  std::size_t start = 0;
  // Using <= means the piece after the last comma is also read, even when it is empty.
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const auto v = util::parseInteger(std::string_view(text).substr(start, comma - start));
    // Each id must lie between 1 and INT32_MAX. Zero, negative, unreadable or too large pieces
    // reject the whole text. Ids read before the bad piece remain in out.
    if (!v || *v <= 0 || *v > INT32_MAX) return false;
    out.push_back(static_cast<std::int32_t>(*v));
    start = comma + 1;
  }
  return !out.empty();
}

// The home's tables for a batch, tidied as start-up tidies them (openHomeTables).
bool openTables(const Context& context, store::Tables& tables) { return openHomeTables(context, tables); }

// Everything a batch command needs: tables, reference data, numbering, a login.
struct Batch {
  store::AppSettings settings;
  server::BaseDataStore baseData;
  store::Tables tables;
  std::unique_ptr<Numbering> numbering;
  records::StatementContext statementContext;

  // The steps run in order. The account is resolved, settings load, tables open, and numbering is
  // built and loaded before it logs in. The statement context is filled from that login last.
  // account is passed by reference, so the caller sees the account actually used.
  bool prepare(Context& context, std::string& account, const char* command) {
    // The stored last account is GBK and is converted to UTF-8 before use.
    if (account.empty()) account = utf8(server::readLastAccount(context.home()));
    if (account.empty()) {
      context.err << "orvane-cli " << command << ": no account: give --account ACCOUNT (this home has no last account)\n";
      return false;
    }
    settings.load(context.home());
    if (!openTables(context, tables)) return false;
    // Numbering receives this Batch's settings, base data and tables. It is declared after them,
    // so it is destroyed before them.
    numbering = std::make_unique<Numbering>(settings, baseData, &tables);
    numbering->load(context.home());
    if (!numbering->login(context, account)) return false;
    // currentLogin here is the session set by the login just made.
    const auto login = numbering->session.currentLogin();
    statementContext.envelope = server::envelopeContext(
        *login, settings.siteId, static_cast<std::uint32_t>(platform::localeIdFromLang(std::getenv("LANG"))));
    statementContext.session = *login;
    return true;
  }

  // --ids as given, or every consignment (every scan) in table order.
  std::vector<std::int32_t> allIds(bool scans) {
    std::vector<std::int32_t> ids;
    // The table lock is held while the ids are collected.
    platform::EventGuard guard(tables.lock);
    if (scans) {
      // Every scan is taken whether or not it was sent before. For pre-records, only those not yet
      // uploaded are taken, and null entries are skipped.
      for (int i = 0; i < tables.checks.count(); ++i) ids.push_back(std::int32_t(tables.checks.at(i)->id));
    } else {
      for (int i = 0; i < tables.shipments.count(); ++i) {
        const store::ShipmentRecord* r = tables.shipments.at(i);
        if (r && !store::isUploaded(*r)) ids.push_back(std::int32_t(r->id));
      }
    }
    return ids;
  }
};

// Prints each record's result on standard output as it arrives and the progress line on standard
// error. After a record whose result came in while Ctrl+C was pressed, it asks the job to stop.
class PrintingUploadObserver : public records::UploadObserver {
 public:
  PrintingUploadObserver(Context& context, records::UploadJob& job, const InterruptGuard& interrupt, int total)
      : context_(context), job_(job), interrupt_(interrupt), total_(total),
        progress_(context.err, context.errIsTerminal) {}

  void progress(int a, int b) override {
    // The latest progress line is kept so that finished can repeat it as the final line on
    // standard output.
    last_ = records::uploadProgressLine(total_, a, b);
    progress_.show(utf8(last_));
  }
  void result(std::int32_t id, int code, records::BuildFailure failure) override {
    const std::u16string word = records::uploadReportWord(code, failure);
    writeRow(context_.out, {"result", std::to_string(id), std::to_string(code), utf8(word)});
    // A script reading a pipe sees each record as it is done.
    context_.out.flush();
    // The stop request comes after the result of the record in work has been printed, so that
    // record is still reported.
    if (interrupt_.interrupted()) job_.stop();
  }
  void finished(const records::UploadSummary& summary) override {
    progress_.finish();
    summary_ = summary;
    // A batch whose only records failed to build never sent anything: its line is the final one.
    if (last_.empty()) last_ = records::uploadProgressLine(total_, summary.successes, summary.failures);
    context_.out << utf8(last_) << "\n";
  }
  const records::UploadSummary& summary() const { return summary_; }

 private:
  Context& context_;
  records::UploadJob& job_;
  const InterruptGuard& interrupt_;
  int total_;
  ProgressLine progress_;
  std::u16string last_;
  records::UploadSummary summary_;
};

// Sends the chosen records through UploadJob with a PrintingUploadObserver. Exit status 0 requires
// every record to be accepted.
struct Upload final : Command {
  std::string ids;
  bool all = false;
  bool scans = false;
  std::string account;

  void declare(CLI::App& c) override {
    auto* idsOption = c.add_option("--ids", ids, "the records to send, e.g. 3,7,12")->type_name("N,N");
    c.add_flag("--all", all, "every record waiting for upload")->excludes(idsOption);
    c.add_flag("--scans", scans, "checkpoint scans instead of pre-records");
    c.add_option("--account", account, "the account to log in with (default: the last account of this home)")
        ->type_name("ACCOUNT");
  }

  int run(Context& context) override {
    std::vector<std::int32_t> chosen;
    // When --all is not given, a missing or malformed --ids is a wrong command line, rejected
    // before any login is tried.
    if (!all && (ids.empty() || !parseIds(ids, chosen))) {
      context.err << "orvane-cli upload: give --ids N,N or --all\n";
      return kWrongLine;
    }
    Batch batch;
    if (!batch.prepare(context, account, "upload")) return kFailure;
    // With --all, ids are collected only after the login and the opening of the tables.
    if (all) chosen = batch.allIds(scans);
    // parseIds never returns true with an empty list, so this branch is reached only by --all with
    // nothing waiting.
    if (chosen.empty()) {
      context.err << utf8(std::u16string(records::kNothingSelectedText)) << "\n";
      return kFailure;
    }
    // index_ is a member, so it outlives the job that receives its address.
    records::UploadJob job(records::UploadServices{batch.tables, batch.numbering->gateway, &batch.numbering->numbers,
                                                   &index_, {}, {}});
    // The guard is created just before the run and restores the earlier SIGINT handler when run
    // returns.
    InterruptGuard interrupt;
    PrintingUploadObserver observer(context, job, interrupt, static_cast<int>(chosen.size()));
    job.run(scans ? records::UploadKind::Scans : records::UploadKind::Consignments, chosen, batch.statementContext,
            batch.baseData.current(), observer);
    return observer.summary().allAccepted() ? kSuccess : kFailure;
  }

  entry::NumIndex index_;
};

// Prints each priced record as it is done and stops the job after it on Ctrl+C. At the end it
// reports a failed transport on standard error.
class PrintingPricingObserver : public records::PricingObserver {
 public:
  PrintingPricingObserver(Context& context, records::PricingJob& job, const InterruptGuard& interrupt)
      : context_(context), job_(job), interrupt_(interrupt), progress_(context.err, context.errIsTerminal) {}

  void priced(std::int32_t id, std::int32_t value) override {
    // A positive value is formatted as hundredths, so 1250 becomes "12.50". Zero or negative
    // values are printed as plain integers; the help calls these the code when there is no price.
    const std::string amount = value > 0 ? util::formatHundredths(value) : std::to_string(value);
    writeRow(context_.out, {"priced", std::to_string(id), amount});
    context_.out.flush();
    if (interrupt_.interrupted()) job_.stop();
  }
  void progress(int processed, int total) override {
    progress_.show(utf8(records::pricingProgressLine(total, processed)));
  }
  void finished(const records::PricingSummary& summary) override {
    progress_.finish();
    summary_ = summary;
    // A transport value of 0 or less counts as a failed exchange with the server. The value and
    // its error text go to standard error.
    if (summary.transport <= 0)
      context_.err << "与服务器通讯失败。返回值：" << summary.transport << "\n"
                   << utf8(server::transportErrorText(summary.transport)) << "\n";
  }
  const records::PricingSummary& summary() const { return summary_; }

 private:
  Context& context_;
  records::PricingJob& job_;
  const InterruptGuard& interrupt_;
  ProgressLine progress_;
  records::PricingSummary summary_;
};

// Prices the chosen pre-records through PricingJob. Amounts are stored by the job; this command
// only prints them.
struct Price final : Command {
  std::string ids;
  bool all = false;
  std::string account;

  void declare(CLI::App& c) override {
    auto* idsOption = c.add_option("--ids", ids, "the pre-records to price, e.g. 3,7,12")->type_name("N,N");
    c.add_flag("--all", all, "every pre-record")->excludes(idsOption);
    c.add_option("--account", account, "the account to log in with (default: the last account of this home)")
        ->type_name("ACCOUNT");
  }

  int run(Context& context) override {
    std::vector<std::int32_t> chosen;
    if (!all && (ids.empty() || !parseIds(ids, chosen))) {
      context.err << "orvane-cli price: give --ids N,N or --all\n";
      return kWrongLine;
    }
    Batch batch;
    if (!batch.prepare(context, account, "price")) return kFailure;
    // --all here takes the pre-records not yet uploaded, the same list upload --all would send.
    if (all) chosen = batch.allIds(false);
    if (chosen.empty()) {
      context.err << utf8(std::u16string(records::kNothingToPriceText)) << "\n";
      return kFailure;
    }
    records::PricingJob job(records::PricingServices{batch.tables, batch.numbering->gateway});
    InterruptGuard interrupt;
    PrintingPricingObserver observer(context, job, interrupt);
    job.run(chosen, batch.statementContext, batch.baseData.current(), observer);
    const records::PricingSummary& s = observer.summary();
    // Success needs a working transport, no stop, and a price for every record. For example, 5
    // priced out of 6 is a failure.
    return s.transport > 0 && !s.stopped && s.priced == s.total ? kSuccess : kFailure;
  }
};

}  // namespace

// Both commands are registered at top level.
void addUploadCommands(Commands& commands) {
  commands.add<Upload>("upload",
                       "Sends pre-records (or checkpoint scans) to the company server\n"
                       "Sends the records given by --ids, or all waiting ones with --all, one request each, as the\n"
                       "upload dialog does; accepted pre-records leave the local tables. Prints one line per record,\n"
                       "result<TAB>id<TAB>code<TAB>reason, and the dialog's final line; the progress line goes to\n"
                       "standard error. Ctrl+C stops after the record in work. Exit status 0 only when every record\n"
                       "was accepted.");
  commands.add<Price>("price",
                      "Asks the freight of pre-records and stores it as their amount\n"
                      "One price request per pre-record (--ids or --all); a record that has a weight, a destination\n"
                      "and a known express kind gets AMOUNT = the freight answered. Prints\n"
                      "priced<TAB>id<TAB>amount (or the code when there is no price). Exit status 0 when every\n"
                      "record got a price.");
}

}  // namespace orvane::cli
