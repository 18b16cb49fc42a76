// The import command on page 0 as the clerk uses it: the formats of the home, the file
// dialog (scripted here), the import on a worker, the rows in the list, the end message and
// the refused rows' messages on the clipboard.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QSignalSpy>
#include <QTest>

#include "entry_ui/entry_ui_support.h"
#include "records/ui/pre_record_page.h"
#include "store/records.h"

namespace orvane::records::ui {
namespace {

using F = entry::FieldId;
using test::gbk;

// The home's import configuration: one CSV format whose columns carry their own names.
void writeCsvFormat(const std::string& home) {
  // Declares one import format: its name, the path of its definition file under the home, and the
  // label the dialog offers, which the first test sees as "文本格式 (*.csv)".
  test::writeFile(home + "/input_set.txt", gbk(u"<运单记录导入格式配置开始>\r\n"
                                               u"CSV,\"导入\\CsvDef.txt\",\"文本格式\",936\r\n"
                                               u"<运单记录导入格式配置结束>\r\n"));
  // The folder has to exist before the definition file can be written into it.
  std::filesystem::create_directories(home + "/导入");
  // Each line maps a record field (left) to a CSV header (right). For example, the field 收件邮编
  // takes the column headed 邮编.
  test::writeFile(home + "/导入/CsvDef.txt", gbk(u"<导入格式定义开始>\r\n"
                                                 u"运单号=运单号\r\n"
                                                 u"目的地=目的地\r\n"
                                                 u"收件邮编=邮编\r\n"
                                                 u"收件地址=地址\r\n"
                                                 u"收件人=收件人\r\n"
                                                 u"<导入格式定义结束>\r\n"));
}

class ImportCommandTest : public test::ApplicationFixture {
 protected:
  void SetUp() override {
    ApplicationFixture::SetUp();
    page = std::make_unique<PreRecordPage>(app, prompter, nullptr);
    page->resize(1500, 900);
    page->show();
    // Takes the place of the file dialog. It records the filters and suffix offered, counts its
    // calls and returns `choice`; an empty optional acts as a cancel.
    page->setImportFileChooser([this](QWidget*, const QStringList& filters, const QString& suffix)
                                   -> std::optional<import::ui::ImportFileChoice> {
      offered = filters;
      offeredSuffix = suffix;
      ++dialogs;
      return choice;
    });
  }

  PreRecordModel* model() const { return page->listModel(); }
  QStringList column(int c) const {
    QStringList out;
    for (int r = 0; r < model()->rowCount(); ++r) out << model()->index(r, c).data().toString();
    return out;
  }
  // Copies every stored shipment while holding the tables' lock.
  std::vector<store::ShipmentRecord> storedRecords() {
    platform::EventGuard guard(app.tables().lock);
    std::vector<store::ShipmentRecord> out;
    for (int i = 0; i < app.tables().shipments.count(); ++i) out.push_back(*app.tables().shipments.at(i));
    return out;
  }

  std::unique_ptr<PreRecordPage> page;
  // The answer the scripted dialog gives; each test sets it before it calls importFile.
  std::optional<import::ui::ImportFileChoice> choice;
  QStringList offered;
  QString offeredSuffix;
  int dialogs = 0;
};

TEST_F(ImportCommandTest, RowsAppearTheEndMessageShowsAndTheClipboardHoldsTheRefusedRows) {
  writeCsvFormat(app.programDirectory());
  const std::string csv = app.programDirectory() + "orders.csv";
  test::writeFile(csv, gbk(u"运单号,目的地,邮编,地址,收件人\r\n"
                           u"ORV0000001,北京市,100000,建国路1号,张三\r\n"
                           u"ORV0000002,,200000,南京路2号,李四\r\n"
                           u"ORV0000003,上海市,200001,淮海路3号,王五\r\n"
                           u"ORV0000004,") +
                           std::string(70, 'X') + gbk(u",200002,长街4号,赵六\r\n"));
  // Seeding the clipboard lets the test show that the refused rows' messages replace its text
  // rather than add to it.
  QApplication::clipboard()->setText(QStringLiteral("left from before"));
  // Options come from the settings; the sender from what the form shows now.
  app.settings().program.options.importDestinationRequired = true;
  page->form()->setBoxText(F::SNAME, QStringLiteral("发件王"));
  choice = import::ui::ImportFileChoice{QString::fromStdString(csv), 0};

  // The spy exists before the import starts, so the signal from the worker cannot be missed.
  QSignalSpy finished(page.get(), &PreRecordPage::importFinished);
  page->importFile();
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(offered, QStringList{QStringLiteral("文本格式 (*.csv)")});
  EXPECT_EQ(offeredSuffix, QStringLiteral("csv"));
  // importFile returns while the worker is still running.
  ASSERT_TRUE(page->importRunning());
  // Busy until the end reaches the window: the list refuses deletions, a second import waits.
  EXPECT_TRUE(page->flags().busy);
  // With the list focused, a delete would normally ask its question. While busy, the page asks
  // nothing and opens no second dialog.
  page->listView()->setFocus();
  page->deleteSelected();
  page->importFile();
  EXPECT_EQ(dialogs, 1) << "no second import while one runs";
  EXPECT_TRUE(prompter.messages.empty()) << "no deletion question while the import runs";

  // wait() runs the event loop for up to 30 seconds, which lets the worker's queued results reach
  // the page.
  ASSERT_TRUE(finished.wait(30000));
  // The signal's first argument is the number of rows stored.
  EXPECT_EQ(finished.takeFirst().at(0).toInt(), 2);
  EXPECT_FALSE(page->importRunning());
  EXPECT_FALSE(page->flags().busy);

  EXPECT_EQ(column(4), (QStringList{"ORV0000001", "ORV0000003"}));
  EXPECT_EQ(page->titleLine()->text(), "●预录未上传业务记录列表  共 2 条记录");
  const std::vector<store::ShipmentRecord> records = storedRecords();
  ASSERT_EQ(records.size(), 2u);
  // The records are stored in file order: records[0] is ORV0000001 and records[1] is ORV0000003.
  EXPECT_EQ(store::getText(records[0].RNAME), gbk(u"张三"));
  EXPECT_EQ(store::getText(records[1].DES), gbk(u"上海市"));
  for (const store::ShipmentRecord& r : records) EXPECT_EQ(store::getText(r.SNAME), gbk(u"发件王"));

  ASSERT_EQ(prompter.messages.size(), 1u);
  const QString message = QString::fromStdString(prompter.messages[0].text);
  EXPECT_EQ(prompter.messages[0].kind, platform::ScriptedPrompter::Kind::Info);
  EXPECT_TRUE(message.contains("共 2 行数据错误!")) << message.toStdString();
  EXPECT_TRUE(message.contains("相关信息存放在系统剪贴板。")) << message.toStdString();
  const QString clip = QApplication::clipboard()->text();
  EXPECT_TRUE(clip.contains("第 3 行数据错误,目的地空")) << clip.toStdString();
  EXPECT_TRUE(clip.contains("第 5 行数据错误,目的地太长")) << clip.toStdString();
  EXPECT_FALSE(clip.contains("left from before"));
}

TEST_F(ImportCommandTest, NothingIsImportedWithoutFormatsOrWithAFileOfAnotherKind) {
  // No input_set.txt: its message, and no dialog.
  page->importFile();
  EXPECT_EQ(dialogs, 0);
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].text, "配置文件打开错误!\r\ninput_set.txt");

  // A workbook picked under the CSV entry, or the dialog cancelled: nothing happens.
  writeCsvFormat(app.programDirectory());
  prompter.messages.clear();
  // Two rounds: a .xls file picked under the CSV entry, and a cancel. Each round opens the dialog,
  // so the count reaches 2, but no import starts and no message appears.
  for (const std::optional<import::ui::ImportFileChoice>& c :
       {std::optional<import::ui::ImportFileChoice>{{QString::fromStdString(app.programDirectory() + "a.xls"), 0}},
        std::optional<import::ui::ImportFileChoice>{}}) {
    choice = c;
    page->importFile();
    EXPECT_FALSE(page->importRunning());
    EXPECT_FALSE(page->flags().busy);
  }
  EXPECT_EQ(dialogs, 2);
  EXPECT_TRUE(prompter.messages.empty());
  EXPECT_EQ(model()->rowCount(), 0);
}

}  // namespace
}  // namespace orvane::records::ui
