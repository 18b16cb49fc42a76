// The print commands of page 0: waybills, labels and invoices of the selected rows, waybill
// files into a folder, and quick scan printing from the form.
#include <QDir>
#include <QFileDialog>
#include <chrono>
#include <deque>
#include <filesystem>
#include <system_error>

#include "app/application.h"
#include "app/ui/main_frame.h"
#include "print/invoice.h"
#include "print/label.h"
#include "print/print_commands.h"
#include "print/ui/print_confirm_dialog.h"
#include "print/ui/template_choice_dialog.h"
#include "print/waybill.h"
#include "records/ui/pre_record_page.h"
#include "server/session.h"

namespace orvane::records::ui {

namespace {

// Between two records of a batch: each run opens and quits its own office session.
constexpr std::chrono::milliseconds kRecordPause{200};

// The print texts are std::string and are read as UTF-8; the dialog helpers take QString.
QString q(const std::string& utf8) { return QString::fromStdString(utf8); }

// Keeps the selection order and gives the batch its own list of sources, captured by value in the
// work before the worker starts.
std::vector<print::PrintSource> localSources(const std::vector<std::int32_t>& ids) {
  std::vector<print::PrintSource> out;
  out.reserve(ids.size());
  for (const std::int32_t id : ids) out.push_back(print::PrintSource::local(id));
  return out;
}

// Empty when no template of this kind is chosen; the invoice texts take the name as it is.
std::string templateName(app::Application& app, print::TemplateKind kind) {
  const auto current = app.templates().current(kind);
  return current ? current->name() : std::string();
}

}  // namespace

// The runner is made only by the first batch, so a null runner means this page has never run one.
bool PreRecordPage::printBusy() const { return appBusy() || (printRunner_ && printRunner_->running()); }

// With no template chosen, the chooser opens once; cancelling it leaves none, and the command
// ends.
bool PreRecordPage::haveTemplate(print::TemplateKind kind) {
  if (app_.templates().current(kind)) return true;
  print::ui::chooseTemplate(this, app_.templates(), kind, prompter_);
  return app_.templates().current(kind) != nullptr;
}

// Any selected row whose column 4 holds an unassigned number stops the whole command with one
// warning, before any id is looked up. An empty id list shows noneSelectedText instead. In both
// cases the result is nullopt and the caller just returns.
std::optional<std::vector<std::int32_t>> PreRecordPage::printSelection(const char* noneSelectedText) {
  const std::vector<int> rows = list_->selectedRows();
  for (const int row : rows) {
    if (print::unassignedNumber(listModel_->list().cell(row, 4))) {
      prompter_.warning(print::kUnassignedNumberText, "");
      return std::nullopt;
    }
  }
  std::vector<std::int32_t> ids = listModel_->idsOfRows(rows);
  if (ids.empty()) {
    prompter_.info(noneSelectedText, "");
    return std::nullopt;
  }
  return ids;
}

// The page stays busy from here until `finished` runs. That callback clears busy, redraws the rows
// and shows all failures in one warning. It then shows the end text only when endText is given and
// returns text.
void PreRecordPage::startPrintBatch(const QString& title, int total, bool stoppable, PrintBatchRunner::Work work,
                                    std::function<std::string(const print::BatchOutcome&)> endText) {
  if (!printRunner_) {
    printRunner_ = new PrintBatchRunner(app_, this);
  }
  PrintBatchRunner::Callbacks callbacks;
  // The row shows what the run changed (the mark) before the next record prints.
  callbacks.recordDone = [this](std::size_t, const print::PrintRunResult&) { listModel_->refreshRows(); };
  callbacks.finished = [this, endText = std::move(endText)](const print::BatchOutcome& outcome) {
    setBusy(false);
    listModel_->refreshRows();
    const std::string failures = print::batchFailureText(outcome);
    if (!failures.empty()) prompter_.warning(failures, "");
    if (endText) {
      const std::string text = endText(outcome);
      if (!text.empty()) prompter_.info(text, "");
    }
  };
  setBusy(true);
  // start refuses only while this runner still has a batch; nothing was queued and no callback
  // will run, so busy must be lifted here or the page stays locked.
  if (!printRunner_->start(title, total, stoppable, std::move(work), std::move(callbacks))) setBusy(false);
}

// ---- 打印面单 --------------------------------------------------------------------------------

void PreRecordPage::printWaybills() {
  // The template check comes before the empty-list and busy checks, so the chooser can open even
  // with no rows.
  if (!haveTemplate(print::TemplateKind::Waybill)) return;
  if (listModel_->rowCount() == 0 || printBusy()) return;
  const auto ids = printSelection(print::kNoWaybillSelectedText);
  if (!ids) return;
  const int count = static_cast<int>(ids->size());
  // A single record skips the question, the copies dialog and the progress dialog; its error shows
  // directly.
  if (count == 1) {
    // One record prints at once, one copy, on this thread.
    auto session = makePrintSession(app_, false);
    // The empty path and false are what printing uses; saveWaybillFiles passes its folder and true
    // in their place.
    const print::PrintRunResult result =
        print::printWaybillAndLinked(session->context, {print::PrintSource::local(ids->front()), 1, {}, false});
    listModel_->refreshRows();
    if (!result.ok && !result.error.empty()) prompter_.warning(result.error, "");
    return;
  }
  // A batch asks twice: the yes/no question, then the copies dialog filled with the settings'
  // waybillCopies. Cancelling either ends the command before a session is made.
  if (!prompter_.question(print::waybillBatchQuestion(count), print::kConfirmCaption)) return;
  const auto copies = print::ui::askPrintCopies(this, q(print::kWaybillConfirmTitle),
                                                q(print::selectedRecordsText(count)), app_.settings().waybillCopies);
  if (!copies) return;
  // Made on the window thread and shared into the work, so the worker has its own record source
  // and a copy of the settings taken now.
  auto session = makePrintSession(app_, false);
  startPrintBatch(q(print::kWaybillConfirmTitle), count, true,
                  [session, sources = localSources(*ids), copies = *copies](std::stop_token stop, const auto& report) {
                    return print::runPrintBatch(
                        sources,
                        [&](const print::PrintSource& source) {
                          return print::printWaybillAndLinked(session->context, {source, copies, {}, false});
                        },
                        kRecordPause, stop, report);
                  });
}

// ---- 打印标签 --------------------------------------------------------------------------------

void PreRecordPage::printLabels() {
  if (!haveTemplate(print::TemplateKind::Label)) return;
  if (listModel_->rowCount() == 0 || printBusy()) return;
  // The local list names the waybill in its message, as it always has.
  const auto ids = printSelection(print::kNoWaybillSelectedText);
  if (!ids) return;
  // The definition is read again after haveTemplate; a missing one or a layout that fails to parse
  // warns and stops before the question.
  const auto definition = app_.templates().current(print::TemplateKind::Label);
  print::LabelLayout layout;
  if (!definition || !layout.parse(definition)) {
    prompter_.warning(print::kNoLabelTemplateText, "");
    return;
  }
  const int count = static_cast<int>(ids->size());
  // The question carries the record count, the sheets the layout needs for that many ids, the
  // piece mode and the template name.
  const std::string question = print::labelQuestion(count, print::labelSheetCount(layout, ids->size()),
                                                    print::labelPieceMode(layout), definition->name());
  if (!prompter_.question(question, print::kConfirmCaption)) return;
  const auto copies = print::ui::askPrintCopies(this, q(print::kLabelConfirmTitle),
                                                q(print::selectedRecordsText(count)), app_.settings().labelCopies);
  if (!copies) return;
  // The sheets run on the worker as one piece of work: the core prints them in order with
  // their pauses and stops at the first that fails, so there is nothing to stop halfway.
  auto session = makePrintSession(app_, false);
  // Not stoppable: the dialog shows a moving bar and no button. The work never calls report, so
  // the dialog's count stays at 0 until the end.
  startPrintBatch(q(print::kLabelConfirmTitle), count, false,
                  [session, sources = localSources(*ids), copies = *copies](std::stop_token, const auto&) {
                    const print::PrintRunResult result =
                        print::printLabelSelection(session->context, sources, copies, kRecordPause);
                    print::BatchOutcome outcome;
                    // printed is every source when the run is ok, else 0. A failure entry is added
                    // when the run failed or when it is ok yet carries an error text, so 3 sources
                    // printed with a message give printed 3 and one failure. An empty error text
                    // becomes kNoLabelTemplateText so the warning is never blank.
                    if (result.ok) outcome.printed = static_cast<int>(sources.size());
                    if (!result.ok || !result.error.empty())
                      outcome.failures.push_back({{}, {}, result.error.empty() ? std::string(print::kNoLabelTemplateText)
                                                                               : result.error});
                    return outcome;
                  });
}

// ---- 打印形式发票 / 输出形式发票到文件 -------------------------------------------------------

void PreRecordPage::printInvoices(bool toFile) {
  if (!haveTemplate(print::TemplateKind::Invoice)) return;
  if (listModel_->rowCount() == 0 || printBusy()) return;
  // Invoices take selectedIds directly, without the unassigned-number check that printSelection
  // makes for waybills and labels.
  const std::vector<std::int32_t> ids = selectedIds();
  if (ids.empty()) {
    prompter_.info(print::kNoInvoiceSelectedText, "");
    return;
  }
  const int count = static_cast<int>(ids.size());
  const std::string name = templateName(app_, print::TemplateKind::Invoice);
  auto session = makePrintSession(app_, false);
  // Printing has no single-record shortcut and no yes/no question; the copies dialog's text
  // carries the count and the template name.
  if (!toFile) {
    const auto copies = print::ui::askPrintCopies(this, q(print::kInvoiceConfirmTitle),
                                                  q(print::invoicePrintText(count, name)), app_.settings().invoiceCopies);
    if (!copies) return;
    startPrintBatch(q(print::kInvoiceConfirmTitle), count, true,
                    [session, sources = localSources(ids), copies = *copies](std::stop_token stop, const auto& report) {
                      return print::runPrintBatch(
                          sources,
                          [&](const print::PrintSource& source) {
                            return print::printInvoice(session->context, source, false, copies, 0);
                          },
                          kRecordPause, stop, report);
                    });
    return;
  }
  const std::string home = app_.programDirectory();
  // Counts the records reached, printed plus failed. A run of 5 stopped after 2 printed and 1
  // failed reports 3.
  auto savedText = [home](const print::BatchOutcome& outcome) {
    return print::invoicesSavedText(outcome.printed + static_cast<int>(outcome.failures.size()), home);
  };
  // A single file is written on this thread; the saved message follows even after a failure
  // warning.
  if (count == 1) {
    const print::PrintRunResult result =
        print::printInvoice(session->context, print::PrintSource::local(ids.front()), true, 1, 0);
    listModel_->refreshRows();
    if (!result.ok && !result.error.empty()) prompter_.warning(result.error, "");
    prompter_.info(print::invoicesSavedText(1, home), "");
    return;
  }
  if (!prompter_.question(print::invoiceSaveQuestion(count, name), print::kConfirmCaption)) return;
  // Files are always written one copy each, so no copies are asked.
  startPrintBatch(QStringLiteral("输出形式发票到文件"), count, true,
                  [session, sources = localSources(ids)](std::stop_token stop, const auto& report) {
                    return print::runPrintBatch(
                        sources,
                        [&](const print::PrintSource& source) {
                          return print::printInvoice(session->context, source, true, 1, 0);
                        },
                        kRecordPause, stop, report);
                  },
                  savedText);
}

// ---- *保存面单文件(xls,pdf) ------------------------------------------------------------------

void PreRecordPage::saveWaybillFiles() {
  const auto login = app_.session().currentLogin();
  // Only a login is needed: unlike the other commands, neither the list size nor a template is
  // checked.
  if (!login->loggedIn() || printBusy()) return;
  const QString title = q(print::kChooseFolderTitle);
  // folderChooser_, when set, replaces the system dialog; an empty folder means the clerk
  // cancelled.
  const QString folder = folderChooser_ ? folderChooser_(this, title) : QFileDialog::getExistingDirectory(this, title);
  if (folder.isEmpty()) return;
  const std::string path = QDir::cleanPath(folder).toStdString();
  std::error_code error;
  // The listing only tests that the folder can be opened. A missing path, a non-directory or
  // denied access warns and stops before any record is written.
  std::filesystem::directory_iterator listing(std::filesystem::path(path), error);
  if (error) {
    prompter_.warning(print::kFolderErrorText, "");
    return;
  }
  // The whole selection runs on this thread, one copy each, with no progress dialog and no stop.
  // An empty selection writes nothing and reports 0 saved and 0 failed.
  const std::vector<std::int32_t> ids = selectedIds();
  auto session = makePrintSession(app_, false);
  int saved = 0;
  int failed = 0;
  for (const std::int32_t id : ids) {
    const print::PrintRunResult result =
        print::printWaybillAndLinked(session->context, {print::PrintSource::local(id), 1, path, true});
    // A record that is gone counts as failed: the clerk chose it and got no file.
    (result.ok ? saved : failed) += 1;
  }
  listModel_->refreshRows();
  prompter_.info(print::folderSavedText(saved, failed), "");
}

// ---- 快速扫描打印 ----------------------------------------------------------------------------

void PreRecordPage::openQuickScan() {
  // While the dialog is open, the command brings it to the front instead of making a second one.
  if (quickScan_) {
    quickScan_->raise();
    quickScan_->activateWindow();
    return;
  }
  auto session = makePrintSession(app_, false);
  // The dialog keeps the context past the session and prints on this thread: it reads the
  // application's settings themselves, as they are at each scan.
  session->context.settings = &app_.settings();
  // The dialog takes the record source and the context; the session object itself is dropped when
  // this function returns.
  auto* dialog = new print::ui::QuickScanDialog(std::move(session->records), std::move(session->context), prompter_, this);
  // The dialog deletes itself when closed.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Each print redraws the list rows; the record id it carries is not used.
  connect(dialog, &print::ui::QuickScanDialog::printed, this, [this](std::int32_t) { listModel_->refreshRows(); });
  quickScan_ = dialog;
  dialog->open();
}

}  // namespace orvane::records::ui
