#pragma once
// The login dialog "登入服务器": account and password, a status line, and at start-up the two
// boxes that ask for the reference-data and template downloads. The checks, the request and
// the session update are the core's confirmLogin; the dialog only shows and collects.
#include <QDialog>
#include <functional>
#include <string>

#include "platform/prompter.h"
#include "server/gateway.h"
#include "server/login.h"
#include "server/session.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orvane::server::ui {

class LoginDialog;

struct LoginDialogSetup {
    SessionStore* session = nullptr;
    GatewayConfig* gateway = nullptr;
    platform::Prompter* prompter = nullptr;
    std::string siteId;
    std::string home;  // for DATA_SYS/last.dat
    // Opened at start-up: the download boxes are shown, checked as the settings say.
    bool atStartup = false;
    bool updateBoxesChecked = true;
    std::function<void()> downloadBaseData;
    std::function<void()> downloadTemplates;
    std::function<LoginTime()> clock;  // empty: the system clock
    // Runs once the fields exist, for example to install the form keyboard conventions with
    // confirm() as the Ctrl+Enter action.
    std::function<void(LoginDialog&)> decorate;
};

class LoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit LoginDialog(LoginDialogSetup setup, QWidget* parent = nullptr);

    QLineEdit* accountField() const { return account_; }
    QLineEdit* passwordField() const { return password_; }
    QLabel* statusLine() const { return status_; }
    QCheckBox* baseDataBox() const { return baseDataBox_; }
    QCheckBox* templatesBox() const { return templatesBox_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }

public slots:
    // Checks the fields and logs in; closes the dialog after a successful login.
    void confirm();

protected:
    void showEvent(QShowEvent* event) override;

private:
    LoginDialogSetup setup_;
    QLineEdit* account_;
    QLineEdit* password_;
    QLabel* status_;
    QCheckBox* baseDataBox_;
    QCheckBox* templatesBox_;
    QPushButton* confirm_;
    QPushButton* cancel_;
    QWidget* initialFocus_ = nullptr;
};

// Shows the dialog modally; true when a valid login exists afterwards (customer above 0).
bool showLoginDialog(QWidget* parent, const LoginDialogSetup& setup);

}  // namespace orvane::server::ui
