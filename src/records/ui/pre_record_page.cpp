#include "records/ui/pre_record_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <ctime>

#include <QCoreApplication>
#include <QPointer>

#include "app/application.h"
#include "app/commands.h"
#include "app/ui/main_frame.h"
#include "records/ui/tidy_dialog.h"
#include "util/encoding.h"

namespace orvane::records::ui {
namespace {

entry::LocalDate today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace

PreRecordPage::PreRecordPage(app::Application& app, platform::Prompter& prompter, QWidget* parent)
    : WorkPage(0, parent), app_(app) {
  entry::FormContext context{app.tables(), app.numIndex(), app.baseData(), app.settings(), today, &app.numbers(), nullptr, {}};
  model_ = std::make_unique<entry::ConsignmentForm>(context, false);
  view_ = new entry::ui::ConsignmentFormView(
      *model_, entry::ui::FormViewServices{prompter, app.settings(), app.goodsDictionary(), app.baseData()}, this);
  list_ = new app::ui::ReportList(this);
  list_->setPrompter(&prompter);

  auto* scroll = new QScrollArea(this);
  scroll->setWidget(view_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setMinimumWidth(view_->sizeHint().width() + 20);

  auto* heading = new QLabel(title(), this);
  QFont f = heading->font();
  f.setBold(true);
  heading->setFont(f);
  auto* right = new QVBoxLayout;
  right->addWidget(heading);
  right->addWidget(list_, 1);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(scroll, 0);
  layout->addLayout(right, 1);

  connect(view_, &entry::ui::ConsignmentFormView::stateChanged, this, &WorkPage::flagsChanged);
}

PreRecordPage::~PreRecordPage() = default;

std::vector<int> PreRecordPage::commands() {
  return {app::kCmdSave, app::kCmdDelete, app::kCmdNew, app::kCmdCopyAll, app::kCmdPasteAll, app::kCmdRenumberWaybills};
}

void PreRecordPage::save() { view_->save(); }
void PreRecordPage::deleteSelected() { view_->deleteShown(); }
void PreRecordPage::newRecord() { view_->newRecord(); }
void PreRecordPage::copyAll() { view_->copyAll(); }
void PreRecordPage::pasteAll() { view_->pasteAll(); }
void PreRecordPage::renumberWaybills() { startTidy(); }

bool PreRecordPage::startTidy(const std::vector<std::int32_t>* only) {
  if (tidyRun_ || !app_.numbers().customerKnown()) return false;
  const std::vector<std::int32_t> ids = entry::placeholderRecords(app_.tables(), only);
  auto run = std::make_shared<TidyRun>();
  tidyRun_ = run;
  tidyDialog_ = new TidyDialog(this);
  tidyDialog_->showProgress(static_cast<int>(ids.size()), 0, 0);
  connect(tidyDialog_, &TidyDialog::cancelRequested, this, [run] { run->cancel = true; });
  setBusy(true);
  tidyDialog_->open();

  // Every report reaches the page on the window thread; one for a page gone is dropped.
  QPointer<PreRecordPage> self(this);
  app::Application& app = app_;
  app_.workers().start([run, ids, self, &app](std::stop_token stop) {
    auto post = [self](std::function<void(PreRecordPage&)> f) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [self, f = std::move(f)] { if (self) f(*self); }, Qt::QueuedConnection);
    };
    // Each record may ask the server: the table lock is taken only to copy and write back.
    const entry::TidyResult result = entry::tidyNumbers(
        app.tables(), app.numIndex(), app.numbers(), ids, [&] { return stop.stop_requested() || run->cancel.load(); },
        [&](const entry::TidyProgress& p, const entry::TidyRow&) {
          post([p](PreRecordPage& page) { page.tidyProgress(p); });
        });
    post([result](PreRecordPage& page) { page.tidyEnded(result); });
  });
  return true;
}

void PreRecordPage::tidyProgress(const entry::TidyProgress& p) {
  if (tidyDialog_) tidyDialog_->showProgress(p.total, p.processed, p.completed);
}

void PreRecordPage::tidyEnded(const entry::TidyResult& result) {
  if (tidyDialog_) {
    tidyDialog_->showProgress(result.progress.total, result.progress.processed, result.progress.completed);
    tidyDialog_->hide();
    tidyDialog_->deleteLater();
    tidyDialog_ = nullptr;
  }
  tidyRun_.reset();
  setBusy(false);
  emit tidyFinished(result.progress.completed);
}

void PreRecordPage::setBusy(bool busy) {
  if (auto* frame = qobject_cast<app::ui::CMainFrame*>(window())) frame->setAppBusy(busy);
  emit flagsChanged();
}

app::PageFlags PreRecordPage::flags() const {
  app::PageFlags f = WorkPage::flags();
  f.saveAllowed = true;
  f.newAllowed = true;
  f.deleteAllowed = model_->shownId() > 0;
  f.pasteAllowed = model_->canPaste();
  f.exportAllowed = true;
  f.busy = f.busy || tidyRun_ != nullptr;
  return f;
}

void PreRecordPage::prepareScreenshot() {
  std::int32_t last = 0;
  {
    platform::EventGuard guard(app_.tables().lock);
    store::ShipmentTable& table = app_.tables().shipments;
    if (table.count() > 0) last = table.at(table.count() - 1)->id;
  }
  if (last > 0) {
    view_->loadRecord(last);
    return;
  }
  // No stored consignment yet: a form as a clerk fills it, not saved.
  using F = entry::FieldId;
  auto snapshot = app_.baseData().current();
  const std::pair<F, const char*> sample[] = {
      {F::NUM, "ORV2026000001"}, {F::DES, "北京市"},   {F::WEIGHT, "2.500"},     {F::RNAME, "张三"},
      {F::RPHONE, "13800000000"}, {F::RCOUNTRY, "中国"}, {F::RCITY, "北京"},       {F::RADDR, "北京市朝阳区建国路1号"},
      {F::GOODS, "T恤衫,棒球帽"},  {F::QUANTITY, "3"},    {F::GPRICE, "8.50"},      {F::MEMO, "易碎"},
  };
  for (const auto& [field, text] : sample) view_->setBoxText(field, QString::fromUtf8(text));
  // The first offered kind with the first destination it serves.
  if (!snapshot->offeredKinds().empty() && snapshot->offeredKinds().front() < snapshot->kinds().size()) {
    const server::ExpressKind& kind = snapshot->kinds()[snapshot->offeredKinds().front()];
    view_->setBoxText(F::EMSKIND, QString::fromStdU16String(util::gbkToUtf16(kind.name)));
    const std::string_view list = kind.destinationList;
    const std::string_view first = list.substr(0, list.find('\t'));
    if (kind.hasDestinationList && !first.empty())
      view_->setBoxText(F::DES, QString::fromStdU16String(util::gbkToUtf16(first)));
  }
  view_->takeBoxes();
}

void PreRecordPage::saveDialogPictures(const QString& dir) {
  view_->saveDialogPictures(dir);
  // The tidy's progress as a clerk sees it halfway through the stored placeholders.
  const int stored = static_cast<int>(entry::placeholderRecords(app_.tables()).size());
  const int total = stored > 0 ? stored : 3;
  TidyDialog dialog(this);
  dialog.showProgress(total, (total + 1) / 2, (total + 1) / 2);
  dialog.show();
  dialog.adjustSize();
  QCoreApplication::processEvents();
  dialog.grab().save(dir + QStringLiteral("/tidy.png"));
  dialog.hide();
}

}  // namespace orvane::records::ui
