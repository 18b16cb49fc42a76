#pragma once
// Work page 3, "名录-收/发件人资料管理": the contact's form above the list "●收/发件人记录列表",
// the workbook import (on a worker, with the progress dialog "名录导入") and the header template.
// The page keeps no rules of its own: saving, deleting and the import are the address book's.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "app/ui/report_list.h"
#include "app/ui/work_page.h"
#include "platform/prompter.h"
#include "store/address_book.h"

class QPushButton;

namespace orvane::app {
class Application;
}

namespace orvane::store::ui {

// The form's boxes, in the order of the import titles.
enum class ContactBox { Code, Name, Phone, Company, Address, Country, Province, City, Postcode, Email, Sms, Remark, IdCard };
inline constexpr int kContactBoxCount = 13;

// "名录导入": "已读 %d 行，写入 %d 条" and a cancel that stops after the row in work.
class ContactImportDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ContactImportDialog(QWidget* parent);
  void showProgress(int read, int written);
  QLabel* progressLabel() const { return text_; }
  QPushButton* cancelButton() const { return cancel_; }

 signals:
  void cancelRequested();

 protected:
  void reject() override;

 private:
  QLabel* text_;
  QPushButton* cancel_;
};

class AddressBookPage : public app::ui::WorkPage {
  Q_OBJECT
 public:
  AddressBookPage(app::Application& app, platform::Prompter& prompter, QWidget* parent);
  ~AddressBookPage() override;

  // The frame commands this page carries out.
  static std::vector<int> commands();

  app::ui::ReportList* list() const override { return list_; }
  app::PageFlags flags() const override;
  void save() override;
  void newRecord() override;
  // With the form's focus or no row selected: the contact shown; else the selected rows.
  void deleteSelected() override;
  void query() override;
  void importFile() override;
  void refreshList() override;

  // The pieces a test or a screenshot drives.
  QLineEdit* box(ContactBox b) const { return boxes_[static_cast<std::size_t>(b)]; }
  QLabel* caption() const { return caption_; }
  QLabel* heading() const { return heading_; }
  std::int32_t shownId() const { return shownId_; }
  void loadContact(std::int32_t id);
  // The contact shown, after "确认提示".
  void deleteShown();
  // The selected rows, after "删除记录确认提示".
  void deleteSelectedRows();
  // Starts the import of `path` on a worker; false while one runs.
  bool startImport(const QString& path);
  bool importRunning() const { return importRun_ != nullptr; }
  ContactImportDialog* importDialog() const { return importDialog_; }
  // "导出Excel表头" to `path` (empty: the desktop, else DATA_TEMP); the message shown.
  QString exportHeader(const QString& path = {});

  void prepareScreenshot() override;

 signals:
  void importFinished();

 private:
  struct ImportRun {
    std::atomic<bool> cancel{false};
  };
  void showForm(const ContactFields& fields);
  ContactFields takeForm() const;
  void fillList();
  std::int32_t idOfRow(int row) const;
  void onImportProgress(const std::shared_ptr<ImportRun>& run, int read, int written);
  void onImportFinished(const std::shared_ptr<ImportRun>& run, const ContactImportResult& result);

  app::Application& app_;
  platform::Prompter& prompter_;
  std::array<QLineEdit*, kContactBoxCount> boxes_{};
  QLabel* caption_;
  QLabel* heading_;
  app::ui::ReportList* list_;
  std::int32_t shownId_ = -1;
  // The list's code column to the contact (codes are unique).
  std::map<std::u16string, std::int32_t> idByCode_;
  std::shared_ptr<ImportRun> importRun_;
  QPointer<ContactImportDialog> importDialog_;
};

// For the screenshots: the entry form with the contact pop-up open after two code letters
// typed in the receiver name, saved as <dir>/contact-popup.png.
void saveContactPopupPicture(app::Application& app, const QString& dir);

}  // namespace orvane::store::ui
