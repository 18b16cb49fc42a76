#pragma once
#include <QString>
#include <QWidget>

#include "platform/prompter.h"

namespace orvane::app::ui {

// Message boxes on the window thread. An empty caption shows the application title.
class QtPrompter : public platform::Prompter {
 public:
  explicit QtPrompter(QString appTitle) : title_(std::move(appTitle)) {}
  void setParent(QWidget* parent) { parent_ = parent; }
  void setTitle(const QString& title) { title_ = title; }

  void info(const std::string& text, const std::string& caption) override;
  void warning(const std::string& text, const std::string& caption) override;
  bool question(const std::string& text, const std::string& caption) override;

 private:
  QString caption(const std::string& c) const;
  QWidget* parent_ = nullptr;
  QString title_;
};

}  // namespace orvane::app::ui
