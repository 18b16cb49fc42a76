/*
 * Holds two modal settings dialogs and a phrase picker. SettingsDialog builds one editor for each
 * program field from the current settings (a multi-line edit for the address, length-limited line
 * edits for the rest), plus the program number and three import checkboxes. Its confirm builds a
 * fresh ProgramSettings from those widgets, checks it, and only then stores and saves it, putting
 * the old settings back if the save fails. PromptsDialog edits the phrase list as one capped text
 * and saves it with CR LF line ends. pickPrompt shows a list of phrases and returns the one
 * chosen.
 */
#include "app/ui/settings_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/form_keys.h"
#include "util/utf.h"

namespace orvane::app::ui {
namespace {

// The view's length is passed explicitly because its data need not be null-terminated.
QString toQ(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

constexpr int kPromptEditorLimit = 32000;

}  // namespace

SettingsDialog::SettingsDialog(store::AppSettings& settings, std::string home, platform::Prompter& prompter, QWidget* parent)
    : QDialog(parent), settings_(settings), home_(std::move(home)), prompter_(prompter) {
  setWindowTitle(QStringLiteral("设置本程序运行默认数据"));
  auto* form = new QFormLayout;
  number_ = new QLineEdit(QString::number(settings_.program.programNumber), this);
  // The validator limits typing to -999..999; confirm still passes the value through
  // normalProgramNumber.
  number_->setValidator(new QIntValidator(-999, 999, number_));
  form->addRow(QStringLiteral("程序编号"), number_);
  // fields_ is indexed by the field's enum value, and text() and confirm read the widgets back in
  // the same order.
  for (std::size_t i = 0; i < store::kProgramFieldCount; ++i) {
    const auto f = static_cast<store::ProgramField>(i);
    const store::ProgramFieldInfo& info = store::programFieldInfo(f);
    QWidget* w = nullptr;
    if (f == store::ProgramField::Address) {
      auto* edit = new QPlainTextEdit(toQ(settings_.program[f]), this);
      // Tab moves focus out of the address instead of inserting a tab character.
      edit->setTabChangesFocus(true);
      edit->setFixedHeight(60);
      w = edit;
    } else {
      auto* edit = new QLineEdit(toQ(settings_.program[f]), this);
      edit->setMaxLength(static_cast<int>(info.maxChars));
      w = edit;
    }
    fields_[i] = w;
    form->addRow(toQ(info.label), w);
  }
  // The import's options: kept in the same file, after the defaults.
  const store::ClientOptions& options = settings_.program.options;
  // The loop below runs over options_, and confirm reads options_[0], [1] and [2] as these three
  // settings in this order, so the rows and those indexes must stay in step.
  const std::pair<const char*, bool> optionRows[] = {
      {"导入时目的地为空，取录入界面的目的地", options.importFormDestination},
      {"导入时目的地不得为空", options.importDestinationRequired},
      {"导入时参考号不得重复", options.importUniqueReference},
  };
  auto* optionGroup = new QGroupBox(QStringLiteral("导入选项"), this);
  auto* optionLayout = new QVBoxLayout(optionGroup);
  for (std::size_t i = 0; i < options_.size(); ++i) {
    options_[i] = new QCheckBox(QString::fromUtf8(optionRows[i].first), optionGroup);
    options_[i]->setChecked(optionRows[i].second);
    optionLayout->addWidget(options_[i]);
  }
  auto* ok = new QPushButton(QStringLiteral("确认设置"), this);
  auto* close = new QPushButton(QStringLiteral("关   闭"), this);
  // Neither button becomes the default button, so pressing Enter in a field does not trigger one
  // of them.
  ok->setAutoDefault(false);
  close->setAutoDefault(false);
  connect(ok, &QPushButton::clicked, this, [this] { confirm(); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(optionGroup);
  layout->addLayout(buttons);
  // FormKeys is parented to the dialog and is given confirm as its action.
  new FormKeys(this, [this] { confirm(); });
}

void SettingsDialog::keyPressEvent(QKeyEvent* event) {
  // Escape does not close the dialog: only its two buttons do.
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

QString SettingsDialog::text(store::ProgramField f) const {
  QWidget* w = field(f);
  if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return plain->toPlainText();
  // A widget of any other type yields an empty string.
  return {};
}

bool SettingsDialog::confirm() {
  store::ProgramSettings s;
  // toInt gives 0 for text it cannot parse, and the result is then normalized like any other
  // value.
  s.programNumber = store::normalProgramNumber(number_->text().toInt());
  for (std::size_t i = 0; i < store::kProgramFieldCount; ++i) {
    const auto f = static_cast<store::ProgramField>(i);
    s[f] = text(f).toStdU16String();
  }
  s.options.importFormDestination = options_[0]->isChecked();
  s.options.importDestinationRequired = options_[1]->isChecked();
  s.options.importUniqueReference = options_[2]->isChecked();
  // A default longer than its consignment field would make every new consignment fail its
  // own check: refuse it here, where the clerk can still shorten it.
  const util::FieldTextResult check = store::checkProgramSettings(s);
  if (!check.ok()) {
    prompter_.warning(util::utf16ToUtf8(check.message()), "数据错误");
    return false;
  }
  // The copy lets a failed save restore the in-memory settings, so memory and file keep matching.
  const store::ProgramSettings previous = settings_.program;
  settings_.program = s;
  if (!settings_.saveProgramSettings(home_)) {
    settings_.program = previous;
    prompter_.warning(store::kOpenFileErrorText, "");
    return false;
  }
  prompter_.info(store::kProgramSettingsSavedText, "");
  // The dialog closes only after a successful save.
  accept();
  return true;
}

PromptsDialog::PromptsDialog(store::AppSettings& settings, std::string home, platform::Prompter& prompter, QWidget* parent)
    : QDialog(parent), settings_(settings), home_(std::move(home)), prompter_(prompter) {
  setWindowTitle(QStringLiteral("设置常用提示输入信息"));
  QStringList lines;
  for (const auto& p : settings_.prompts()) lines << toQ(p);
  // Each phrase becomes one line, and the lines are joined with CR LF.
  editor_ = new QPlainTextEdit(lines.join(QStringLiteral("\r\n")), this);
  connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
    // The field holds at most 32000 characters, like the file the list comes from.
    const QString t = editor_->toPlainText();
    // Pasting text that makes 32010 characters cuts it back to 32000; setPlainText fires
    // textChanged again, but the length is then at the limit, so nothing repeats.
    if (t.size() > kPromptEditorLimit) {
      editor_->setPlainText(t.left(kPromptEditorLimit));
      // setPlainText puts the cursor at the start, so it is moved back to the end where the typing
      // was.
      editor_->moveCursor(QTextCursor::End);
    }
  });
  auto* note = new QLabel(QStringLiteral("每条提示信息以回车分行，供各表单的备注类栏目选取输入。"), this);
  auto* submitButton = new QPushButton(QStringLiteral("提交设置"), this);
  auto* cancel = new QPushButton(QStringLiteral("放弃退出"), this);
  connect(submitButton, &QPushButton::clicked, this, [this] { submit(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(note, 1);
  buttons->addWidget(submitButton);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(editor_, 1);
  layout->addLayout(buttons);
  resize(560, 420);
  // Enter stays a line break in the phrase list; Ctrl+Enter submits.
  new FormKeys(this, [this] { submit(); });
}

bool PromptsDialog::submit() {
  // The editor separates lines with LF; the file keeps the CR LF the list is shown with.
  QString text = editor_->toPlainText();
  // Normalizing first keeps existing pairs from doubling: "a\r\nb\nc" becomes "a\nb\nc" and then
  // "a\r\nb\r\nc", never "a\r\r\nb".
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  if (!settings_.savePrompts(home_, text.toStdU16String())) {
    prompter_.warning(store::kOpenFileErrorText, "");
    // On a failed save the dialog stays open with the edits kept.
    return false;
  }
  prompter_.info(store::kPromptsSavedText, "");
  accept();
  return true;
}

std::optional<QString> pickPrompt(const std::vector<std::u16string>& prompts, QWidget* parent) {
  // With no phrases no dialog is shown and the caller gets no choice.
  if (prompts.empty()) return std::nullopt;
  QDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("常用提示输入(双击选取！)"));
  auto* list = new QListWidget(&dialog);
  for (const auto& p : prompts) list->addItem(toQ(p));
  // The first row is preselected, so OK without another choice returns the first phrase.
  list->setCurrentRow(0);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  // A double click accepts with the clicked item current, so it is the one returned.
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(list);
  layout->addWidget(buttons);
  // Cancel, closing the window, or no current item all give nullopt.
  if (dialog.exec() != QDialog::Accepted || !list->currentItem()) return std::nullopt;
  return list->currentItem()->text();
}

}  // namespace orvane::app::ui
