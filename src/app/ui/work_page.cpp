/*
 * Implements the base work page and the shell page: the base finds the page's title in pageTable
 * by its index, sends export and select-all to the page's list when it has one, and reports the
 * rows and upload flags; the shell page puts an enlarged bold heading over its own list and turns
 * export on and upload off.
 */
#include "app/ui/work_page.h"

#include <QVBoxLayout>

#include "app/ui/report_list.h"

namespace orvane::app::ui {

WorkPage::WorkPage(int index, QWidget* parent) : QWidget(parent), index_(index) {}

QString WorkPage::title() const {
  for (const auto& p : pageTable())
    if (p.index == index_) return QString::fromUtf8(p.title);
  // An index that no pageTable entry carries gives an empty title.
  return {};
}

void WorkPage::exportReport() {
  if (ReportList* l = list()) l->exportWithDialog(title(), QString());
}

void WorkPage::selectAll() {
  if (ReportList* l = list()) l->selectAll();
}

PageFlags WorkPage::flags() const {
  PageFlags f;
  if (ReportList* l = list()) f.listHasRows = l->model()->rowCount() > 0;
  // The pre-record list and the checkpoint list upload their selected rows.
  f.uploadAllowed = index_ == 0 || index_ == 2;
  return f;
}

ShellPage::ShellPage(int index, QWidget* parent) : WorkPage(index, parent), list_(new ReportList(this)) {
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(title(), this);
  QFont f = heading->font();
  f.setPointSizeF(f.pointSizeF() * 1.3);
  f.setBold(true);
  heading->setFont(f);
  layout->addWidget(heading);
  layout->addWidget(list_, 1);
}

PageFlags ShellPage::flags() const {
  PageFlags f = WorkPage::flags();
  f.exportAllowed = true;
  // A stand-in has no records to send.
  f.uploadAllowed = false;
  return f;
}

}  // namespace orvane::app::ui
