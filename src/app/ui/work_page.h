#pragma once
// The work pages of the main window: every page offers the same operations (a page that does
// not support one does nothing) and reports flags from which the frame enables commands.
#include <QLabel>
#include <QWidget>

#include "app/commands.h"

namespace orvane::app::ui {

class ReportList;

class WorkPage : public QWidget {
  Q_OBJECT
 public:
  WorkPage(int index, QWidget* parent);

  int pageIndex() const { return index_; }
  QString title() const;

  virtual void importFile() {}
  virtual void printLabels() {}
  virtual void printWaybills() {}
  virtual void printInvoices(bool /*toFile*/) {}
  virtual void renumberWaybills() {}
  virtual void priceSelected() {}
  virtual void refreshList() {}
  virtual void query() {}
  virtual void exportReport();
  virtual void deleteSelected() {}
  virtual void save() {}
  virtual void pasteAll() {}
  virtual void copyAll() {}
  virtual void newRecord() {}
  virtual void selectAll();
  virtual void initialisePage() {}

  // For the screenshots: bring the page into the state a clerk sees at work, and save
  // pictures of its dialogs (each as <dir>/<name>.png).
  virtual void prepareScreenshot() {}
  virtual void saveDialogPictures(const QString& /*dir*/) {}

  virtual PageFlags flags() const;
  // The page's list, when it has one (export, select all, the rows flag).
  virtual ReportList* list() const { return nullptr; }

 signals:
  // The page's flags changed: the frame re-evaluates its commands.
  void flagsChanged();

 private:
  int index_;
};

// A page whose contents come later: its title over an empty list.
class ShellPage : public WorkPage {
  Q_OBJECT
 public:
  ShellPage(int index, QWidget* parent);
  ReportList* list() const override { return list_; }
  PageFlags flags() const override;

 private:
  ReportList* list_;
};

}  // namespace orvane::app::ui
