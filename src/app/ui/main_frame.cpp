#include "app/ui/main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QUrl>
#include <chrono>
#include <ctime>

#include "app/application.h"
#include "app/ui/settings_dialogs.h"
#include "app/ui/login.h"
#include "app/ui/report_list.h"
#include "server/base_data_download.h"
#include "util/encoding.h"

namespace orvane::app::ui {
namespace {

// The six frames of the upload animation: an arrow climbing through the button.
QIcon uploadFrame(int frame) {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 128, 128), 3));
  const int y = 26 - frame * 4;
  p.drawLine(16, y, 16, y - 12);
  p.drawLine(16, y - 12, 10, y - 6);
  p.drawLine(16, y - 12, 22, y - 6);
  p.drawLine(6, 29, 26, 29);
  return QIcon(pm);
}

QIcon iconFor(int id, QStyle* style) {
  switch (id) {
    case kCmdCompanySite: return style->standardIcon(QStyle::SP_DirHomeIcon);
    case kCmdNew: return style->standardIcon(QStyle::SP_FileIcon);
    case kCmdQuery: return style->standardIcon(QStyle::SP_FileDialogContentsView);
    case kCmdRefresh: return style->standardIcon(QStyle::SP_BrowserReload);
    case kCmdSave: return style->standardIcon(QStyle::SP_DialogSaveButton);
    case kCmdDelete: return style->standardIcon(QStyle::SP_TrashIcon);
    case kCmdCopyAll: return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    case kCmdPasteAll: return style->standardIcon(QStyle::SP_FileDialogListView);
    case kCmdPriceQuery: return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case kCmdImport: return style->standardIcon(QStyle::SP_DialogOpenButton);
    case kCmdExportReport: return style->standardIcon(QStyle::SP_DriveFDIcon);
    case kCmdSelectAll: return style->standardIcon(QStyle::SP_DialogApplyButton);
    case kCmdUpload: return style->standardIcon(QStyle::SP_ArrowUp);
    case kCmdPageAddressBook: return style->standardIcon(QStyle::SP_DirIcon);
    default: return style->standardIcon(QStyle::SP_FileDialogInfoView);
  }
}

QString q(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

CTarvoClientView::CTarvoClientView(QWidget* parent) : QWidget(parent) {}

void CTarvoClientView::setScreenSize(QSize size) {
  screen_ = QSize(size.width(), std::max(size.height(), 768));
}

WorkPage* CTarvoClientView::page(int index) const {
  return index >= 0 && index < static_cast<int>(pages_.size()) ? pages_[static_cast<std::size_t>(index)] : nullptr;
}

WorkPage* CTarvoClientView::shownPage() const { return page(shown_); }

void CTarvoClientView::showPage(int index) {
  if (index < 0 || index >= static_cast<int>(pages_.size()) || index == shown_) return;
  WorkPage*& slot = pages_[static_cast<std::size_t>(index)];
  if (!slot) {
    if (!factory_) return;
    slot = factory_(index, this);
    if (!slot) return;
    slot->setGeometry(0, 0, screen_.width() - 5, screen_.height() - 80);
    slot->initialisePage();
  }
  slot->show();
  if (WorkPage* previous = page(shown_)) previous->hide();
  shown_ = index;
  emit pageShown(index);
}

CMainFrame::CMainFrame(Application& app, platform::Prompter& prompter, QWidget* parent)
    : QMainWindow(parent), app_(app), prompter_(prompter), view_(new CTarvoClientView(this)),
      appTitle_(q("Orvane-客户端")) {
  setCentralWidget(view_);
  view_->setPageFactory([](int index, QWidget* owner) -> WorkPage* { return new ShellPage(index, owner); });
  // Page switches, the bars, the about box and leaving work in every build.
  for (const auto& p : pageTable()) available_.insert(p.command);
  for (int id : {kCmdExit, kCmdToolbar, kCmdStatusBar, kCmdAbout, kCmdCompanySite, kCmdSelectAll, kCmdExportReport})
    available_.insert(id);
  buildMenusAndToolbar();
  buildStatusBar();
  loginStep_ = [this] { showMenuLogin(app_, prompter_, this); };
  setCommandHandler(kCmdLogin, [this] {
    loginStep_();
    refreshSession();
  });
  setCommandHandler(kCmdDownloadBaseData, [this] {
    server::downloadBaseDataCommand(app_.gateway(), app_.settings().siteId, app_.programDirectory(), app_.baseData(),
                                    app_.kindDefinitions(), prompter_);
  });
  setCommandHandler(kCmdSettings, [this] {
    SettingsDialog dialog(app_.settings(), app_.programDirectory(), prompter_, this);
    dialog.exec();
  });
  setCommandHandler(kCmdPrompts, [this] {
    PromptsDialog dialog(app_.settings(), app_.programDirectory(), prompter_, this);
    dialog.exec();
  });
  appTitle_ = QString::fromStdU16String(app_.settings().title);
  setCompanyAddress(QString::fromStdString(app_.settings().companyWebAddress));
  connect(view_, &CTarvoClientView::pageShown, this, [this](int) {
    if (WorkPage* p = view_->shownPage()) {
      connect(p, &WorkPage::flagsChanged, this, &CMainFrame::updateCommandStates, Qt::UniqueConnection);
      // The list's workbook export works through the application's workbooks.
      if (ReportList* l = p->list(); l && !l->hasWorkbookFactory()) l->setWorkbookFactory(app_.workbookFactory());
    }
    updateCommandStates();
  });
  connect(&clockTimer_, &QTimer::timeout, this, &CMainFrame::tick);
  clockTimer_.start(1000);
  tick();
  refreshTitle();
  updateCommandStates();
}

QAction* CMainFrame::action(int id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

void CMainFrame::buildMenusAndToolbar() {
  std::vector<QMenu*> menus;
  for (const char* title : menuTitles()) menus.push_back(menuBar()->addMenu(q(title)));
  for (const auto& c : commandTable()) {
    const QString text = q(c.menuText);
    auto* a = new QAction(text.isEmpty() ? q(c.caption) : text, this);
    a->setStatusTip(q(c.prompt));
    // Page commands carry no caption of their own: their button shows the page's short name,
    // the part of the title before the "-".
    QString caption = q(c.caption);
    if (caption.isEmpty() && pageOfCommand(c.id) >= 0) caption = text.section(QLatin1Char('-'), 0, 0);
    a->setIconText(caption);
    a->setIcon(iconFor(c.id, style()));
    if (pageOfCommand(c.id) >= 0 || c.id == kCmdPriceQuery || c.id == kCmdToolbar || c.id == kCmdStatusBar)
      a->setCheckable(true);
    // "信息查询" answers F4 anywhere in the window, as its menu text promises; the action's
    // enabled state keeps the key from reaching a page that takes no query.
    if (c.id == kCmdQuery) a->setShortcut(QKeySequence(Qt::Key_F4));
    const int id = c.id;
    connect(a, &QAction::triggered, this, [this, id] { runCommand(id); });
    actions_[c.id] = a;
    if (c.menu >= 0) {
      if (c.separatorBefore) menus[static_cast<std::size_t>(c.menu)]->addSeparator();
      menus[static_cast<std::size_t>(c.menu)]->addAction(a);
    }
  }
  toolbar_ = addToolBar(q("工具栏"));
  toolbar_->setObjectName(QStringLiteral("mainToolbar"));
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolbar_->setMovable(false);
  for (int id : toolbarLayout()) {
    if (id == 0)
      toolbar_->addSeparator();
    else
      toolbar_->addAction(action(id));
  }
  action(kCmdToolbar)->setChecked(true);
  action(kCmdStatusBar)->setChecked(true);
}

void CMainFrame::buildStatusBar() {
  QStatusBar* bar = statusBar();
  // The message pane says "就绪" whenever nothing else is shown there. Status tips of menus and
  // buttons (and messages that time out) clear the pane when they end, so the idle text comes
  // back each time it is cleared, not only once at start.
  connect(bar, &QStatusBar::messageChanged, this, [bar](const QString& message) {
    if (message.isEmpty()) bar->showMessage(q("就绪"));
  });
  bar->showMessage(q("就绪"));
  operation_ = new QLabel(q("当前操作：-----系统用户验证登入 (28)................................"), this);
  operation_->setStyleSheet(QStringLiteral("color: rgb(0, 128, 128);"));
  clock_ = new QLabel(q("0000.00.00 00:00:00-00000"), this);
  bar->addPermanentWidget(operation_);
  bar->addPermanentWidget(clock_);
  bar->addPermanentWidget(new QLabel(QStringLiteral("100%"), this));
  // The lock-key indicators; this platform gives no portable way to read the key states, so
  // they are shown as in the original status line but dimmed.
  for (const char* key : {"大写", "数字", "滚动"}) {
    auto* l = new QLabel(q(key), this);
    l->setEnabled(false);
    bar->addPermanentWidget(l);
  }
}

void CMainFrame::setAppTitle(const QString& title) {
  appTitle_ = title;
  refreshTitle();
}

void CMainFrame::setCompanyAddress(const QString& url) {
  companyAddress_ = url;
  // Without an address the menu item goes; the toolbar button with it.
  QAction* a = action(kCmdCompanySite);
  a->setVisible(!url.isEmpty());
}

void CMainFrame::setSession(const SessionView& session) {
  session_ = session;
  refreshTitle();
  updateCommandStates();
}

void CMainFrame::refreshSession() {
  auto s = app_.session().currentLogin();
  SessionView v;
  v.loggedIn = s->loggedIn();
  v.account = QString::fromStdU16String(util::gbkToUtf16(s->account));
  v.customerId = s->customerId;
  setSession(v);
}

void CMainFrame::setAppBusy(bool busy) {
  appBusy_ = busy;
  updateCommandStates();
}

void CMainFrame::setAvailable(int id, bool available) {
  if (available)
    available_.insert(id);
  else
    available_.erase(id);
  updateCommandStates();
}

void CMainFrame::setPages(CTarvoClientView::PageFactory make, const std::vector<int>& commands) {
  view_->setPageFactory([make = std::move(make)](int index, QWidget* owner) -> WorkPage* {
    if (make) {
      if (WorkPage* page = make(index, owner)) return page;
    }
    return new ShellPage(index, owner);
  });
  for (int id : commands) available_.insert(id);
  updateCommandStates();
}

void CMainFrame::setCommandHandler(int id, std::function<void()> handler) {
  handlers_[id] = std::move(handler);
  setAvailable(id, true);
}

void CMainFrame::refreshTitle() {
  setWindowTitle(QString::fromStdString(
      app::windowTitle(appTitle_.toStdString(), session_.loggedIn, session_.account.toStdString(), session_.customerId)));
}

void CMainFrame::updateCommandStates() {
  CommandContext c;
  c.shownPage = view_->shownIndex();
  if (WorkPage* p = view_->shownPage()) c.page = p->flags();
  c.appBusy = appBusy_;
  c.loggedIn = session_.loggedIn;
  c.customerId = session_.customerId;
  c.priceDialogOpen = priceQueryOpen();
  for (auto& [id, a] : actions_) {
    if (id == kCmdToolbar || id == kCmdStatusBar) continue;
    CommandState s = commandState(id, c);
    a->setEnabled(s.enabled && available_.count(id) > 0);
    if (a->isCheckable()) a->setChecked(s.checked);
  }
}

void CMainFrame::setLoginStep(std::function<void()> step) { loginStep_ = std::move(step); }

void CMainFrame::setPriceQueryDialog(std::function<QDialog*(QWidget* parent)> factory) {
  priceQueryFactory_ = std::move(factory);
  setAvailable(kCmdPriceQuery, static_cast<bool>(priceQueryFactory_));
}

bool CMainFrame::priceQueryOpen() const { return priceQuery_ && priceQuery_->isVisible(); }

bool CMainFrame::hasValidLogin() const {
  auto s = app_.session().currentLogin();
  return s->loggedIn() && s->customerId > 0;
}

bool CMainFrame::ensureLogin() {
  if (hasValidLogin()) return true;
  if (loginStep_) loginStep_();
  refreshSession();
  return hasValidLogin();
}

void CMainFrame::runCommand(int id) {
  const Command* c = findCommand(id);
  if (!c) return;
  updateCommandStates();
  QAction* a = action(id);
  if (a && !a->isEnabled()) return;
  dispatch(*c);
  // Also puts back a check mark the menu toggled on its own.
  updateCommandStates();
}

void CMainFrame::dispatch(const Command& c) {
  const int id = c.id;
  // A price query dialog that is open already takes the command: no second login, no second dialog.
  if (id == kCmdPriceQuery && priceQueryOpen()) return;
  switch (c.action) {
    case CommandAction::LoginThenPage:
    case CommandAction::LoginThenDialog:
      if (!ensureLogin()) return;
      break;
    case CommandAction::FlushThenPage:
      // Printing works from what the table files hold: everything written so far goes to disk first.
      app_.flushTables();
      break;
    default:
      break;
  }
  if (auto h = handlers_.find(id); h != handlers_.end()) {
    h->second();
    return;
  }
  switch (id) {
    case kCmdExit: close(); return;
    case kCmdToolbar: toolbar_->setVisible(!toolbar_->isVisible()); action(id)->setChecked(toolbar_->isVisible()); return;
    case kCmdStatusBar: statusBar()->setVisible(!statusBar()->isVisible()); action(id)->setChecked(statusBar()->isVisible()); return;
    case kCmdAbout: about(); return;
    case kCmdCompanySite:
      if (!companyAddress_.isEmpty()) QDesktopServices::openUrl(QUrl(companyAddress_));
      return;
    case kCmdPriceQuery: openPriceQuery(); return;
    default: break;
  }
  if (c.action == CommandAction::ShowPage) {
    view_->showPage(pageOfCommand(id));
    return;
  }
  // Taken only now: the login step before may have run an event loop of its own.
  WorkPage* page = view_->shownPage();
  if (!page) return;
  switch (id) {
    case kCmdSave: page->save(); break;
    case kCmdDelete: page->deleteSelected(); break;
    case kCmdNew: page->newRecord(); break;
    case kCmdQuery: page->query(); break;
    case kCmdRefresh: page->refreshList(); break;
    case kCmdCopyAll: page->copyAll(); break;
    case kCmdPasteAll: page->pasteAll(); break;
    case kCmdImport: page->importFile(); break;
    case kCmdExportReport: page->exportReport(); break;
    case kCmdSelectAll: page->selectAll(); break;
    case kCmdPriceSelected: page->priceSelected(); break;
    case kCmdRenumberWaybills: page->renumberWaybills(); break;
    case kCmdPrintLabels: page->printLabels(); break;
    case kCmdPrintWaybills: page->printWaybills(); break;
    case kCmdPrintInvoices: page->printInvoices(false); break;
    case kCmdInvoicesToFile: page->printInvoices(true); break;
    default: break;
  }
}

void CMainFrame::openPriceQuery() {
  if (!priceQueryFactory_) return;
  // One that was hidden without closing goes now; the new one takes its place.
  if (priceQuery_) priceQuery_->deleteLater();
  QDialog* dialog = priceQueryFactory_(this);
  if (!dialog) return;
  priceQuery_ = dialog;
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Closing a dialog finishes it: the check mark goes. (Not on destroyed: the frame's own
  // destruction deletes the dialog too, when the frame is half gone.)
  connect(dialog, &QDialog::finished, this, &CMainFrame::updateCommandStates);
  dialog->show();
}

void CMainFrame::setUploading(bool on) {
  uploading_ = on;
  frame_ = 0;
  QAction* a = action(kCmdUpload);
  if (on) {
    a->setIcon(uploadFrame(0));
    a->setIconText(q("在传"));
  } else {
    a->setIcon(iconFor(kCmdUpload, style()));
    a->setIconText(q("上传"));
  }
}

void CMainFrame::setOperationText(const QString& text) { operation_->setText(text); }

void CMainFrame::tick() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  clock_->setText(QString::fromStdString(clockText(local)));
  if (uploading_) {
    frame_ = (frame_ + 1) % 6;
    action(kCmdUpload)->setIcon(uploadFrame(frame_));
  }
}

void CMainFrame::about() {
  QMessageBox::about(this, q("关于 %1").replace(QStringLiteral("%1"), appTitle_),
                     appTitle_ + QStringLiteral("\n") + q("快递管理系统客户端"));
}

void stopWorkersServingCalls(Workers& workers) {
  // Workers return soon after they are asked to; until then the calls they make into this
  // thread are served. The clerk's input waits meanwhile. Asked again each round: a call
  // served here may have started another worker.
  for (;;) {
    workers.requestStop();
    if (workers.waitIdle(std::chrono::milliseconds(10))) break;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  workers.stopAll();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  if (!app_.confirmClose()) {
    event->ignore();
    return;
  }
  // Now, while events still come: once the event loop has ended, a worker waiting on this
  // window would wait for ever and shutdown with it.
  stopWorkersServingCalls(app_.workers());
  event->accept();
}

}  // namespace orvane::app::ui
