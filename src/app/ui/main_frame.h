#pragma once
// The main window: seven menus and the toolbar built from the command table, the status bar
// with its clock, and the view that shows one work page at a time.
#include <QLabel>
#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <array>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "app/commands.h"
#include "app/workers.h"
#include "app/ui/work_page.h"
#include "platform/prompter.h"

class QAction;
class QToolBar;

namespace orvane::app {
class Application;
}

namespace orvane::app::ui {

// The view: one slot per work page, created on first use, and the index of the page shown.
class CTarvoClientView : public QWidget {
  Q_OBJECT
 public:
  using PageFactory = std::function<WorkPage*(int index, QWidget* parent)>;

  explicit CTarvoClientView(QWidget* parent = nullptr);
  void setPageFactory(PageFactory factory) { factory_ = std::move(factory); }
  // Screen size the pages are sized by (the vertical value is at least 768).
  void setScreenSize(QSize size);

  // Nothing when the index is out of range, the page cannot be made, or it is shown already.
  void showPage(int index);
  int shownIndex() const { return shown_; }
  WorkPage* shownPage() const;
  WorkPage* page(int index) const;

 signals:
  void pageShown(int index);

 private:
  std::array<WorkPage*, 7> pages_{};
  int shown_ = -1;
  QSize screen_{1024, 768};
  PageFactory factory_;
};

// Stops the application's workers and joins them while this (the window) thread keeps
// delivering events, so a worker waiting in a call into the window completes that call and
// returns. Used when the main window closes and once more after the event loop, for ends that
// did not pass the window's close.
void stopWorkersServingCalls(Workers& workers);

// What the frame needs to know about the login (filled by the login code).
struct SessionView {
  bool loggedIn = false;
  QString account;
  int customerId = 0;
};

class CMainFrame : public QMainWindow {
  Q_OBJECT
 public:
  CMainFrame(Application& app, platform::Prompter& prompter, QWidget* parent = nullptr);

  CTarvoClientView* view() const { return view_; }
  QAction* action(int id) const;

  void setAppTitle(const QString& title);
  void setCompanyAddress(const QString& url);
  void setSession(const SessionView& session);
  // Takes the login from the application's session (title, commands that need a login).
  void refreshSession();
  void setAppBusy(bool busy);
  // Set while an upload, a pricing or another batch runs: no second one starts meanwhile.
  bool appBusy() const { return appBusy_; }
  // Commands that can run in this build; the others stay visible but disabled.
  void setAvailable(int id, bool available);
  // Runs a command as if chosen from the menu; dialogs a command opens come from handlers.
  // Commands that need a login ask for one first when offline and run only when a valid
  // login exists afterwards; print commands write every table back first.
  void runCommand(int id);
  void setCommandHandler(int id, std::function<void()> handler);
  // The login a command asks for when offline, also the one of the menu's login command; by
  // default the login dialog. What counts afterwards is the application's session.
  void setLoginStep(std::function<void()> step);
  // True when a valid login exists, after the login step when there was none.
  bool ensureLogin();
  // Makes the price query dialog (modeless, one at a time; the frame shows it and deletes it
  // on close). Setting it makes the price query command available.
  void setPriceQueryDialog(std::function<QDialog*(QWidget* parent)> factory);
  bool priceQueryOpen() const;
  // The pages this build has: `make` returns nullptr for a page it lacks (a ShellPage stands
  // in); `commands` are the page commands those pages carry out.
  void setPages(CTarvoClientView::PageFactory make, const std::vector<int>& commands);

  void setUploading(bool on);
  bool uploading() const { return uploading_; }
  void setOperationText(const QString& text);
  void refreshTitle();
  void updateCommandStates();

  QString clockPaneText() const { return clock_->text(); }
  QString operationPaneText() const { return operation_->text(); }
  QToolBar* toolBar() const { return toolbar_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void dispatch(const Command& command);
  bool hasValidLogin() const;
  void openPriceQuery();
  void buildMenusAndToolbar();
  void buildStatusBar();
  void tick();
  void about();

  Application& app_;
  platform::Prompter& prompter_;
  CTarvoClientView* view_;
  QToolBar* toolbar_ = nullptr;
  std::map<int, QAction*> actions_;
  std::map<int, std::function<void()>> handlers_;
  std::set<int> available_;
  QLabel* operation_ = nullptr;
  QLabel* clock_ = nullptr;
  QTimer clockTimer_;
  QString appTitle_;
  QString companyAddress_;
  SessionView session_;
  bool appBusy_ = false;
  bool uploading_ = false;
  int frame_ = 0;
  std::function<void()> loginStep_;
  std::function<QDialog*(QWidget*)> priceQueryFactory_;
  QPointer<QDialog> priceQuery_;
};

}  // namespace orvane::app::ui
