/*
 * Drives the address book page through its public slots and checks each outcome against the list's
 * report model and the messages the scripted prompter recorded. The covered paths are saving and
 * refusing contacts, loading by double-click, querying by telephone, deleting selected rows,
 * importing a spreadsheet on a worker and exporting the header template through the office module.
 * The prompter's queued answers stand in for the user at confirmation prompts. A second fixture
 * saves contacts straight into the address book and checks that they feed the contact suggestion
 * popups of the consignment form inside the pre-record page.
 */
#include "store/ui/address_book_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>

#include "contact_sheet.h"
#include "entry/ui/consignment_form_view.h"
#include "entry/ui/suggestion_popup.h"
#include "entry_ui/entry_ui_support.h"
#include "import/contact_workbook.h"
#include "print/office_loader.h"
#include "records/ui/pre_record_page.h"

namespace orvane::store::ui {
namespace {

using B = ContactBox;

class AddressBookPageTest : public test::ApplicationFixture {
 protected:
  void SetUp() override {
    ApplicationFixture::SetUp();
    // Each test gets a fresh, shown page over the fixture's application and prompter, with no
    // parent widget.
    page = std::make_unique<AddressBookPage>(app, prompter, nullptr);
    page->resize(1300, 800);
    page->show();
  }
  void fill(const QString& name, const QString& phone, const QString& address, const QString& code = {}) {
    // Starting with newRecord makes each fill describe a new contact instead of editing whichever
    // one the form shows; the code defaults to empty.
    page->newRecord();
    page->box(B::Code)->setText(code);
    page->box(B::Name)->setText(name);
    page->box(B::Phone)->setText(phone);
    page->box(B::Address)->setText(address);
  }
  QString cell(int row, int column) const { return page->list()->reportModel()->index(row, column).data().toString(); }
  int rows() const { return page->list()->reportModel()->rowCount(); }
  // An empty string when nothing was prompted, so a test can print or compare it without checking
  // first.
  std::string lastMessage() const { return prompter.messages.empty() ? "" : prompter.messages.back().text; }
  // Runs the import of `path` and waits (bounded) for its end.
  void importAndWait(const std::string& path) {
    // The spy must exist before the import starts, because QSignalSpy records only emissions after
    // its construction.
    QSignalSpy done(page.get(), &AddressBookPage::importFinished);
    ASSERT_TRUE(page->startImport(QString::fromStdString(path)));
    // The wait is bounded at 20 seconds and needs an emission that happens during it.
    ASSERT_TRUE(done.wait(20000));
  }

  std::unique_ptr<AddressBookPage> page;
};

TEST_F(AddressBookPageTest, SaveLoadAndDelete) {
  EXPECT_EQ(page->caption()->text(), QStringLiteral("添加新收/发件人信息记录"));
  EXPECT_EQ(page->heading()->text(), QStringLiteral("●收/发件人记录列表"));
  // Column 5 is the telephone column, read back by the import test.
  ASSERT_EQ(page->list()->reportModel()->columnCount(), 14);
  EXPECT_EQ(page->list()->reportModel()->headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(), "电话");

  fill("王小明", "13800000001", "北京市朝阳区建国路1号");
  page->save();
  ASSERT_TRUE(prompter.messages.empty()) << lastMessage();
  fill("王晓梅", "13800000002", "北京市朝阳区建国路2号");
  page->save();
  ASSERT_EQ(rows(), 2);
  // With the code box left empty, the stored code is derived; for the second contact it reads
  // "wxm0".
  EXPECT_EQ(cell(1, 0), "2");
  EXPECT_EQ(cell(1, 1), "wxm0");
  EXPECT_EQ(page->box(B::Name)->text(), "");  // back to a new contact

  // A refused save shows the rule's message and keeps the form.
  fill("王小明", "139", "上海市1号");
  page->save();
  // The same name with another telephone is refused, and the form keeps what was typed so it can
  // be corrected.
  EXPECT_EQ(lastMessage(), kDuplicateNameText);
  EXPECT_EQ(page->box(B::Name)->text(), "王小明");

  // Double-click loads the contact (and removes nothing); query finds it by telephone.
  emit page->list()->doubleClicked(page->list()->reportModel()->index(1, 2));
  EXPECT_EQ(page->caption()->text(), QStringLiteral("修改信息记录:2"));
  EXPECT_EQ(rows(), 2);
  page->newRecord();
  page->box(B::Phone)->setText("13800000001");
  // Only the telephone box is filled, and the query still finds contact 1 and fills the rest of
  // the form.
  page->query();
  EXPECT_EQ(page->shownId(), 1);
  EXPECT_EQ(page->box(B::Name)->text(), "王小明");

  // Deleted from the list meanwhile: the form's save refuses instead of writing elsewhere.
  page->list()->selectRow(0);
  // The single queued answer accepts the delete confirmation.
  prompter.answers = {true};
  page->deleteSelectedRows();
  EXPECT_EQ(prompter.messages.back().caption, "删除记录确认提示");
  EXPECT_NE(prompter.messages.back().text.find("选中的 1 条记录删除后不能恢复！"), std::string::npos);
  ASSERT_EQ(rows(), 1);
  // Column 0 numbers the rows from 1 and is not the id: the row left is contact 2, as the remove
  // below leaves the book empty.
  EXPECT_EQ(cell(0, 0), "1");
  EXPECT_EQ(page->shownId(), -1);  // the shown contact went with its row
  page->loadContact(2);
  // Removing the contact behind the page's back makes the next save find its id gone.
  app.addressBook().remove({2});
  page->box(B::Remark)->setText("x");
  page->save();
  EXPECT_EQ(lastMessage(), kContactGoneText);
  EXPECT_EQ(app.addressBook().all().size(), 0u);

  page->refreshList();
  page->list()->clearSelection();
  page->deleteSelectedRows();
  // With no row selected, the page warns instead of asking for confirmation.
  EXPECT_EQ(lastMessage(), "没有选择需要删除的记录。");
}

TEST_F(AddressBookPageTest, ImportOnAWorker) {
  fill("王小明", "13800000001", "北京市朝阳区建国路1号");
  page->save();
  const std::string sheet = home / "contacts.xlsx";
  ASSERT_EQ(test::writeContactSheet(sheet, {{"编码", "姓名", "电话", "地址", "国家"},
                                            {"", "John Smith", "4420123456", "1 High Street", "UK"},
                                            {"", "王小明", "139", "上海市1号", ""},
                                            {"", "张三", "13800000001", "上海市2号", ""},
                                            {"WXM", "王晓梅", "137", "上海市3号", ""},
                                            {"", "", "", "", ""},
                                            {"", "李四", "136", "上海市4号", "中国"}}),
            "");
  importAndWait(sheet);
  // Of the six sheet rows, only John Smith and 李四 are written; the others add nothing.
  EXPECT_EQ(lastMessage(), "本次导入共成功写入2条名录。");
  ASSERT_EQ(rows(), 3);
  EXPECT_EQ(cell(1, 2), "John Smith");
  EXPECT_EQ(cell(1, 5), "4420123456");  // a number cell, read as text
  // Rows follow the saved contact in import order, and 李四 gets the derived code "ls".
  EXPECT_EQ(cell(2, 1), "ls");
  EXPECT_FALSE(page->importRunning());

  // Unreadable: the layer's message, nothing written.
  test::writeFile(home / "broken.xlsx", "not a workbook");
  importAndWait(home / "broken.xlsx");
  // A file that is not a workbook ends the import with a warning and leaves the list at three
  // rows.
  EXPECT_EQ(prompter.messages.back().kind, platform::ScriptedPrompter::Kind::Warning);
  EXPECT_EQ(rows(), 3);
}

// The header template through the office, read back with the native reader, imported.
TEST_F(AddressBookPageTest, HeaderTemplateThroughTheOffice) {
  ::setenv("ORVANE_OFFICE_MODULE", (test::buildDir() + "/src/liborvane_office.so").c_str(), 1);
  // An empty module path means the module at the path set above was not found.
  print::useOfficeModule();
  ASSERT_FALSE(print::officeModulePath().empty()) << "the office module is not built";
  const std::string path = home / kHeaderTemplateName;
  const QString message = page->exportHeader(QString::fromStdString(path));
  // The office is shut down before the native reader opens the same file.
  print::shutdownOffice();
  ASSERT_EQ(message.toStdString(), "文件保存在:\r\n" + path);
  auto workbook = print::makeNativeWorkbook();
  ASSERT_TRUE(workbook->openExisting(path)) << workbook->lastError();
  for (int column = 1; column <= 11; ++column)
    EXPECT_EQ(workbook->readCellText(1, column), kContactTitles[column - 1]) << column;
  // The template holds exactly eleven titles, in the order of kContactTitles.
  EXPECT_EQ(workbook->readCellText(1, 12), "");
  workbook->close();
  // The template as written: titles only, nothing to import.
  importAndWait(path);
  EXPECT_EQ(lastMessage(), "本次导入共成功写入0条名录。");
}

class ContactPopupTest : public test::ApplicationFixture {};

TEST_F(ContactPopupTest, TwoCodeLettersAndEnterFillTheReceiver) {
  ContactFields f;
  f.name = u"王小明";
  f.phone = u"13800000001";
  f.address = u"北京市朝阳区建国路1号";
  f.city = u"北京";
  // An id of -1 saves a new contact; the second save reuses the fields, changing only the name and
  // telephone.
  ASSERT_TRUE(app.addressBook().save(-1, f).ok);
  f.name = u"李四";
  f.phone = u"13900000002";
  ASSERT_TRUE(app.addressBook().save(-1, f).ok);

  records::ui::PreRecordPage page(app, prompter, nullptr);
  page.resize(1400, 1000);
  page.show();
  page.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
  entry::ui::ConsignmentFormView* view = page.form();
  QWidget* name = view->box(entry::FieldId::RNAME);
  name->setFocus();
  // "wx" matches only the first contact's code, so the popup holds one entry.
  test::typeInto(name, "wx");
  entry::ui::SuggestionPopup* popup = view->contactPopup(entry::FieldId::RNAME);
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->isShown());
  ASSERT_EQ(popup->entries().size(), 1);
  EXPECT_TRUE(popup->entries()[0].startsWith("wx"));
  EXPECT_EQ(popup->list()->sizeHintForRow(0), 15);

  // Return takes the single entry, fills the receiver's boxes from the contact and moves focus on
  // to the sender's name.
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == view->box(entry::FieldId::SNAME); }, 2000));
  EXPECT_EQ(view->boxText(entry::FieldId::RNAME), "王小明");
  EXPECT_EQ(view->boxText(entry::FieldId::RPHONE), "13800000001");
  EXPECT_EQ(view->boxText(entry::FieldId::RCITY), "北京");

  // The sender's telephone box suggests by telephone; Ctrl+1 takes the first.
  QWidget* phone = view->box(entry::FieldId::SPHONE);
  phone->setFocus();
  test::typeInto(phone, "139");
  ASSERT_TRUE(view->contactPopup(entry::FieldId::SPHONE)->isShown());
  // Ctrl+1 takes the first suggestion; 李四 is the only contact whose telephone starts with "139".
  QTest::keyClick(phone, Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(view->boxText(entry::FieldId::SNAME), "李四");
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == view->box(entry::FieldId::MARK); }, 2000));
}

}  // namespace
}  // namespace orvane::store::ui
