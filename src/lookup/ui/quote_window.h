#pragma once
// The quote window "客户报价查询结果": the answer of a price quote, one row per express kind,
// with its own destination, item type and weight boxes to ask again. Double-clicking a row shows
// its details in "报价详细信息".
#include <QDialog>
#include <QString>
#include <vector>

#include "lookup/quote.h"
#include "platform/prompter.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace orvane::app {
class Application;
namespace ui {
class CMainFrame;
}
}  // namespace orvane::app

namespace orvane::lookup::ui {

class QuoteWindow : public QDialog {
  Q_OBJECT
 public:
  QuoteWindow(app::Application& app, platform::Prompter& prompter, QWidget* parent = nullptr);

  // Fills the window with the answer of `request`.
  void showQuote(const QuoteRequest& request, const std::string& answer);
  // Asks with the window's boxes (variant 3); failures are shown through the prompter.
  void query();
  // Puts a request into the boxes.
  void setRequest(const QuoteRequest& request);

  QTableWidget* list() const { return list_; }
  QLineEdit* destinationBox() const { return destination_; }
  QComboBox* itemTypeBox() const { return itemType_; }
  QLineEdit* weightBox() const { return weight_; }
  QPushButton* queryButton() const { return query_; }
  const std::vector<QuoteLine>& lines() const { return lines_; }
  // What double-clicking row `row` shows.
  void showDetails(int row);

 private:
  app::Application& app_;
  platform::Prompter& prompter_;
  QLineEdit* destination_;
  QComboBox* itemType_;
  QLineEdit* weight_;
  QPushButton* query_;
  QTableWidget* list_;
  std::vector<QuoteLine> lines_;
};

// The entry form's " $": checks destination and weight, then asks with variant 1 and opens a
// quote window with the answer when logged in, else opens the public quote page in the browser.
void quoteFromForm(app::Application& app, platform::Prompter& prompter, QWidget* parent, const QuoteRequest& request);

// Makes menu command 32832 open the quote window (after a login; one window at a time).
void installQuoteCommand(app::ui::CMainFrame& frame, app::Application& app, platform::Prompter& prompter);
// quote.png: the window with the answer for 日本, 包裹, 1.2345 kg (needs a login).
void saveQuotePicture(app::Application& app, const QString& dir);

}  // namespace orvane::lookup::ui
