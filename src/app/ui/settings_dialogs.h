#pragma once
// The settings dialog ("设置本程序运行默认数据"), the prompts dialog ("设置常用提示输入信息")
// and the prompt picker the entry forms open on their remark-like fields.
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <array>
#include <optional>

#include "store/settings.h"
#include "platform/prompter.h"

class QCheckBox;
class QListWidget;

namespace orvane::app::ui {

class SettingsDialog : public QDialog {
  Q_OBJECT
 public:
  SettingsDialog(store::AppSettings& settings, std::string home, platform::Prompter& prompter, QWidget* parent = nullptr);

  // "确认设置": checks every field against its consignment field, writes prgset.dat, closes.
  // False (dialog stays open) when a field is too long or the file cannot be written.
  bool confirm();
  QWidget* field(store::ProgramField f) const { return fields_[static_cast<std::size_t>(f)]; }
  QLineEdit* programNumber() const { return number_; }
  // The three import options, in the order of store::ClientOptions.
  QCheckBox* importOption(int index) const { return options_[static_cast<std::size_t>(index)]; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString text(store::ProgramField f) const;

  store::AppSettings& settings_;
  std::string home_;
  platform::Prompter& prompter_;
  QLineEdit* number_;
  std::array<QWidget*, store::kProgramFieldCount> fields_{};
  std::array<QCheckBox*, 3> options_{};
};

class PromptsDialog : public QDialog {
  Q_OBJECT
 public:
  PromptsDialog(store::AppSettings& settings, std::string home, platform::Prompter& prompter, QWidget* parent = nullptr);
  // "提交设置": writes prompt.dat, takes its phrases as the list, closes.
  bool submit();
  QPlainTextEdit* editor() const { return editor_; }

 private:
  store::AppSettings& settings_;
  std::string home_;
  platform::Prompter& prompter_;
  QPlainTextEdit* editor_;
};

// The picker "常用提示输入(双击选取！)": the chosen phrase, or nothing (also when the list is empty,
// in which case no window opens).
std::optional<QString> pickPrompt(const std::vector<std::u16string>& prompts, QWidget* parent);

}  // namespace orvane::app::ui
