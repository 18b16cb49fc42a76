/*
 * Fills the login dialog's setup from the application's session, gateway, settings and program
 * directory, then opens the dialog either at start-up with no parent or from the menu over a
 * window. The two openings differ only in atStartup and parent.
 */
#include "app/ui/login.h"

#include "app/application.h"
#include "app/ui/form_keys.h"
#include "server/ui/login_dialog.h"

namespace orvane::app::ui {
server::ui::LoginDialogSetup loginDialogSetup(Application& app, platform::Prompter& prompter, bool atStartup) {
  server::ui::LoginDialogSetup s;
  s.session = &app.session();
  s.gateway = &app.gateway();
  s.prompter = &prompter;
  s.siteId = app.settings().siteId;
  s.home = app.programDirectory();
  s.atStartup = atStartup;
  s.updateBoxesChecked = app.settings().loginUpdateBoxesChecked;
  // Captures app by reference: the callbacks are valid only while the application lives.
  s.downloadBaseData = [&app] { app.downloadBaseData(); };
  // The login box's download is silent: what it did is in the start-up steps.
  s.downloadTemplates = [&app] { app.downloadTemplates(); };
  // FormKeys takes the dialog as its QObject parent, so the dialog deletes it; Ctrl+Enter then
  // calls confirm.
  s.decorate = [](server::ui::LoginDialog& d) { new FormKeys(&d, [&d] { d.confirm(); }); };
  return s;
}

bool showStartupLogin(Application& app, platform::Prompter& prompter) {
  return server::ui::showLoginDialog(nullptr, loginDialogSetup(app, prompter, true));
}

bool showMenuLogin(Application& app, platform::Prompter& prompter, QWidget* parent) {
  return server::ui::showLoginDialog(parent, loginDialogSetup(app, prompter, false));
}

}  // namespace orvane::app::ui
