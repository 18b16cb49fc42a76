/*
 * Builds the login dialog's widgets, prefills them from the current session or the last-account
 * file, and hands the typed fields to confirmLogin when confirmed. The dialog keeps no session
 * state of its own; it reads through setup_.session. showLoginDialog judges success by the store's
 * customer number afterwards, not by how the dialog closed.
 */
#include "server/ui/login_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "util/encoding.h"

namespace orvane::server::ui {

namespace {

// Session texts are GBK, so they pass through UTF-16 to reach QString.
QString fromGbk(const std::string& gbk) {
    const std::u16string wide = util::gbkToUtf16(gbk);
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::u16string wideOf(const QString& text) { return text.toStdU16String(); }

}  // namespace

LoginDialog::LoginDialog(LoginDialogSetup setup, QWidget* parent) : QDialog(parent), setup_(std::move(setup)) {
    setWindowTitle(QStringLiteral("登入服务器"));

    account_ = new QLineEdit(this);
    // The limit counts UTF-16 units, while kAccountMaxBytes counts GBK bytes; the byte check of
    // the fields belongs to confirmLogin.
    account_->setMaxLength(static_cast<int>(kAccountMaxBytes));
    password_ = new QLineEdit(this);
    password_->setMaxLength(static_cast<int>(kPasswordMaxBytes));
    password_->setEchoMode(QLineEdit::Password);
    status_ = new QLabel(this);
    baseDataBox_ = new QCheckBox(QStringLiteral("同时更新基本数据"), this);
    templatesBox_ = new QCheckBox(QStringLiteral("同时更新打印模板"), this);
    confirm_ = new QPushButton(QStringLiteral("确认登入"), this);
    cancel_ = new QPushButton(QStringLiteral("取消关闭"), this);
    confirm_->setDefault(true);

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("帐号"), this), 0, 0);
    fields->addWidget(account_, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("密码"), this), 1, 0);
    fields->addWidget(password_, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(confirm_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(status_);
    layout->addWidget(baseDataBox_);
    layout->addWidget(templatesBox_);
    layout->addLayout(buttons);

    setTabOrder(account_, password_);
    setTabOrder(password_, baseDataBox_);
    setTabOrder(baseDataBox_, templatesBox_);
    setTabOrder(templatesBox_, confirm_);
    setTabOrder(confirm_, cancel_);

    // The boxes always exist and are only hidden outside start-up; confirm() reads their state
    // only when atStartup is set.
    baseDataBox_->setChecked(setup_.updateBoxesChecked);
    templatesBox_->setChecked(setup_.updateBoxesChecked);
    baseDataBox_->setVisible(setup_.atStartup);
    templatesBox_->setVisible(setup_.atStartup);

    // Without a store there is no snapshot, so the password starts empty and the account comes
    // from the last-account file.
    const auto session = setup_.session != nullptr ? setup_.session->currentLogin() : nullptr;
    std::string account = session ? session->account : std::string();
    password_->setText(session ? fromGbk(session->password) : QString());
    // When logged in, the session's account stays and focus goes to the confirm button. Otherwise
    // the account comes from last.dat, while the password is still the snapshot's.
    if (session && session->loggedIn()) {
        status_->setText(QStringLiteral("状态：已登入成功！"));
        initialFocus_ = confirm_;
    } else {
        status_->setText(QStringLiteral("状态：没有登入！"));
        account = readLastAccount(setup_.home);
    }
    account_->setText(fromGbk(account));
    // Example: not logged in and last.dat gives no name, so focus goes to the account field; a
    // name was read, so it goes to the password field.
    if (initialFocus_ == nullptr) initialFocus_ = account.empty() ? account_ : password_;

    connect(confirm_, &QPushButton::clicked, this, &LoginDialog::confirm);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    // Runs last, so it sees the finished widgets and the confirm connection.
    if (setup_.decorate) setup_.decorate(*this);
}

void LoginDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Focus is set on the first show that did not come from the window system, then cleared, so
    // later shows leave the user's focus alone.
    if (initialFocus_ != nullptr && !event->spontaneous()) {
        initialFocus_->setFocus(Qt::OtherFocusReason);
        initialFocus_ = nullptr;
    }
}

void LoginDialog::confirm() {
    // Without a store or prompter the click does nothing and the dialog stays open.
    if (setup_.session == nullptr || setup_.prompter == nullptr) return;
    LoginSetup login;
    login.gateway = setup_.gateway;
    login.siteId = setup_.siteId;
    login.clock = setup_.clock;
    // Outside start-up a hidden box may still be checked through updateBoxesChecked; the atStartup
    // test keeps it from starting a download.
    login.updateBaseData = setup_.atStartup && baseDataBox_->isChecked();
    login.updateTemplates = setup_.atStartup && templatesBox_->isChecked();
    login.downloadBaseData = setup_.downloadBaseData;
    login.downloadTemplates = setup_.downloadTemplates;
    // Only a successful login closes the dialog; after a failure the typed fields remain.
    if (confirmLogin(wideOf(account_->text()), wideOf(password_->text()), login, *setup_.session, *setup_.prompter))
        accept();
}

bool showLoginDialog(QWidget* parent, const LoginDialogSetup& setup) {
    LoginDialog dialog(setup, parent);
    dialog.exec();
    // Read from the store, not from exec(): a cancelled dialog still returns true when an earlier
    // login is valid.
    return setup.session != nullptr && setup.session->currentLogin()->customerId > 0;
}

}  // namespace orvane::server::ui
