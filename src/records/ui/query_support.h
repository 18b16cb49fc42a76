#pragma once
// What the two server list pages share: the link of a query taken from the application's
// current login, the row painter, the line over the list (summary, page box, go button), the
// select-all toggle, the date labels of the condition dialogs, and the row a list line stands
// for once the clerk has sorted the list.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/ui/report_list.h"
#include "platform/prompter.h"
#include "records/query_link.h"
#include "records/server_columns.h"
#include "util/dates.h"

namespace orvane::app {
class Application;
}

namespace orvane::records::ui {

// Where a query goes and the login values it carries, copied from the current snapshots.
GatewayLink currentLink(app::Application& app);

inline QColor toQColor(Rgb c) { return QColor(c.r, c.g, c.b); }

// Draws each row in its text colour on white and each column in its alignment; the rows stay
// plain text in the shared list component.
class RowPainter : public QStyledItemDelegate {
 public:
  RowPainter(std::function<QColor(int row)> colour, std::vector<ColumnAlign> aligns, QObject* parent);

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  std::function<QColor(int)> colour_;
  std::vector<ColumnAlign> aligns_;
};

// The line over a list: the summary, the page box ("%d页") and its go button. Over it rather
// than under it: a page is taller than the view shows on small screens.
class PageLine : public QWidget {
  Q_OBJECT
 public:
  explicit PageLine(QWidget* parent);
  QLabel* summary() const { return summary_; }
  QLineEdit* pageBox() const { return box_; }
  QPushButton* goButton() const { return go_; }
  void showTexts(const std::u16string& summary, const std::u16string& pageBox);

 signals:
  void goRequested();

 private:
  QLabel* summary_;
  QLineEdit* box_;
  QPushButton* go_;
};

// A list of server rows: one text line a row, no removal on double click.
void setUpServerList(app::ui::ReportList* list, platform::Prompter* prompter);

// Turns the list into one with `columns` (headers, widths; right-aligned columns and the
// number column sort as numbers) and `rows`.
void showRows(app::ui::ReportList* list, const std::vector<ServerColumn>& columns,
              std::vector<std::vector<std::u16string>> rows);

// "将列表记录全部选中": every row selected unless all are, then none.
void toggleSelectAll(app::ui::ReportList* list);

// The index into the page's rows of list line `line`, read from its number column (the
// running number (page - 1) * pageSize + n + 1 survives sorting); -1 when it names no row.
int rowOfLine(const app::ui::ReportList* list, int line, int page, int pageSize, std::size_t rows);

// A flat button that reads as a link: the clickable labels of the condition dialogs.
QPushButton* labelButton(const QString& caption, QWidget* parent);

// The subtitle of a saved list: the time now as "%Y-%m-%d %H:%M:%S".
QString exportSubtitle();

}  // namespace orvane::records::ui
