/*
 * Builds and drives the contact page: thirteen line edits laid out three per row, a button row,
 * and a ReportList filled from the address book. fillList rebuilds the whole list together with a
 * map from each row's code cell to its record id, which double-click, row deletion and the
 * screenshot use to reach a record, while shownId_ tells save whether the form holds a loaded
 * contact. The import runs on a worker with a shared ImportRun whose cancel flag the dialog, the
 * destructor and the worker's stop token can set; progress and result return through queued calls
 * checked against the page and the current run, and while a run is set, saving and deleting are
 * refused.
 */
#include "store/ui/address_book_page.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>
#include <set>
#include <stop_token>
#include <utility>

#include "app/application.h"
#include "app/commands.h"
#include "app/ui/form_keys.h"
#include "import/contact_workbook.h"
#include "entry/ui/consignment_form_view.h"
#include "entry/ui/suggestion_popup.h"
#include "platform/paths.h"
#include "records/ui/pre_record_page.h"
#include "util/encoding.h"
#include "util/utf.h"

namespace orvane::store::ui {
namespace {

QString toQ(const std::u16string& s) { return QString::fromStdU16String(s); }
std::u16string fromQ(const QString& s) { return s.toStdU16String(); }
QString fromGbk(std::string_view gbk) { return toQ(util::gbkToUtf16(gbk)); }
std::string utf8(const QString& s) { return s.toStdString(); }

constexpr char kCaptionNew[] = "添加新收/发件人信息记录";
constexpr char kDeleteShownQuestion[] = "确认要删除这条收/发件人记录吗？";
constexpr char kConfirmCaption[] = "确认提示";
constexpr char kNoneSelectedText[] = "没有选择需要删除的记录。";
constexpr char kDeleteRowsCaption[] = "删除记录确认提示";
constexpr char kNotFoundText[] = "没有找到相应的收/发件人记录。";

QString deleteRowsQuestion(int n) {
  return QStringLiteral("选中的 %1 条记录删除后不能恢复！\r\n━━━━━━━━━━━━━━━━━\r\n想好了要删除记录吗？请确认！").arg(n);
}

// Queues `f` on the application object, so it runs later on that object's thread, which lets the
// worker hand reports to the widgets; with no application instance the call is dropped.
template <class F>
void post(F&& f) {
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, std::forward<F>(f), Qt::QueuedConnection);
}

// The list's columns after "序号": the titles of the import, in the list's order.
struct ListColumn {
  const char* title;
  int width;
  // Reads the GBK field shown in the column; each row's cells follow this array's order.
  std::string_view (*field)(const ContactRecord&);
};
const ListColumn kListColumns[] = {
    {"编码", 80, [](const ContactRecord& r) { return getText(r.code); }},
    {"姓名", 80, [](const ContactRecord& r) { return getText(r.name); }},
    {"单位", 160, [](const ContactRecord& r) { return getText(r.company); }},
    {"地址", 200, [](const ContactRecord& r) { return getText(r.address); }},
    {"电话", 110, [](const ContactRecord& r) { return getText(r.phone); }},
    {"邮编", 70, [](const ContactRecord& r) { return getText(r.postcode); }},
    {"城市", 80, [](const ContactRecord& r) { return getText(r.city); }},
    {"省州", 80, [](const ContactRecord& r) { return getText(r.province); }},
    {"国家", 80, [](const ContactRecord& r) { return getText(r.country); }},
    {"短信电话", 90, [](const ContactRecord& r) { return getText(r.sms); }},
    {"电子邮箱", 120, [](const ContactRecord& r) { return getText(r.email); }},
    {"证照号", 120, [](const ContactRecord& r) { return getText(r.idCard); }},
    {"备注", 160, [](const ContactRecord& r) { return getText(r.remark); }},
};
// Column 0 holds the row number, so the code, first in kListColumns, is column 1 of both the model
// and each row's cells.
constexpr int kCodeColumn = 1;

}  // namespace

// ---- The import dialog -----------------------------------------------------------------------

ContactImportDialog::ContactImportDialog(QWidget* parent)
    : QDialog(parent), text_(new QLabel(this)), cancel_(new QPushButton(QStringLiteral("取消"), this)) {
  setWindowTitle(QString::fromUtf8(kContactImportCaption));
  // The button disables itself so the request is emitted once; reject() relies on the same state.
  connect(cancel_, &QPushButton::clicked, this, [this] {
    cancel_->setEnabled(false);
    emit cancelRequested();
  });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addLayout(buttons);
  setMinimumWidth(300);
  showProgress(0, 0);
}

void ContactImportDialog::showProgress(int read, int written) {
  text_->setText(QStringLiteral("已读 %1 行，写入 %2 条").arg(read).arg(written));
}

// Overridden so the dialog is not closed here; it stays until onImportFinished hides it.
void ContactImportDialog::reject() {
  // Escape or closing: as the cancel button; the dialog goes when the import is over.
  if (cancel_->isEnabled()) cancel_->click();
}

// ---- The page ------------------------------------------------------------------------------

AddressBookPage::AddressBookPage(app::Application& app, platform::Prompter& prompter, QWidget* parent)
    : WorkPage(3, parent), app_(app), prompter_(prompter) {
  auto* form = new QGroupBox(this);
  auto* grid = new QGridLayout(form);
  caption_ = new QLabel(QString::fromUtf8(kCaptionNew), form);
  QFont bold = caption_->font();
  bold.setBold(true);
  caption_->setFont(bold);
  grid->addWidget(caption_, 0, 0, 1, 6);
  // Three pairs of label and box per line; address and remark take a whole line.
  int row = 1, column = 0;
  // Trace: code, name and phone fill row 1; company starts row 2, so address moves to row 3 with
  // span 5; remark takes row 6 alone, the id card starts row 7 and the buttons go on row 8.
  for (int i = 0; i < kContactBoxCount; ++i) {
    auto* box = new QLineEdit(form);
    box->setObjectName(QStringLiteral("contact:") + QString::fromUtf8(kContactTitles[i]));
    boxes_[static_cast<std::size_t>(i)] = box;
    const bool wide = i == static_cast<int>(ContactBox::Address) || i == static_cast<int>(ContactBox::Remark);
    if (wide && column != 0) {
      ++row;
      column = 0;
    }
    grid->addWidget(new QLabel(QString::fromUtf8(kContactTitles[i]) + QStringLiteral(":"), form), row, column);
    grid->addWidget(box, row, column + 1, 1, wide ? 5 : 1);
    column += wide ? 6 : 2;
    if (column >= 6) {
      ++row;
      column = 0;
    }
  }
  boxes_[static_cast<std::size_t>(ContactBox::Code)]->setMaxLength(kMaxCodeBytes);
  auto* buttons = new QHBoxLayout;
  const auto button = [&](const char* text, auto slot) {
    auto* b = new QPushButton(QString::fromUtf8(text), form);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, slot);
    buttons->addWidget(b);
    return b;
  };
  button("保存", [this] { save(); });
  button("新建", [this] { newRecord(); });
  button("删除", [this] { deleteShown(); });
  button("查询", [this] { query(); });
  button("导入", [this] { importFile(); });
  button("导出Excel表头", [this] { exportHeader(); });
  buttons->addStretch(1);
  grid->addLayout(buttons, row + 1, 0, 1, 6);
  // Enter and the arrows move between the boxes; Ctrl+Enter saves.
  new app::ui::FormKeys(form, [this] { save(); });

  heading_ = new QLabel(QStringLiteral("●收/发件人记录列表"), this);
  heading_->setFont(bold);
  list_ = new app::ui::ReportList(this);
  list_->setPrompter(&prompter);
  // Double-click loads the row's contact into the form instead of removing the row.
  list_->setRemoveOnDoubleClick(false);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  connect(list_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    if (!index.isValid()) return;
    const std::int32_t id = idOfRow(index.row());
    // 0 means the row's code is not in idByCode_; nothing is loaded.
    if (id > 0) loadContact(id);
  });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(form, 0);
  layout->addWidget(heading_, 0);
  layout->addWidget(list_, 1);
  fillList();
}

// The worker's closure holds its own share of the run, so the flag stays valid after the page is
// gone.
AddressBookPage::~AddressBookPage() {
  // An import still in work stops after its row; its reports find no page.
  if (importRun_) importRun_->cancel = true;
}

std::vector<int> AddressBookPage::commands() {
  return {app::kCmdSave, app::kCmdDelete, app::kCmdNew, app::kCmdQuery, app::kCmdImport};
}

// Save and delete stay off while an import writes to the address book; busy mirrors importRun_.
app::PageFlags AddressBookPage::flags() const {
  app::PageFlags f = WorkPage::flags();
  f.uploadAllowed = false;
  f.exportAllowed = true;
  f.saveAllowed = !importRun_;
  f.newAllowed = true;
  f.deleteAllowed = !importRun_;
  f.queryAllowed = true;
  f.busy = importRun_ != nullptr;
  return f;
}

void AddressBookPage::showForm(const ContactFields& f) {
  // The pointers follow ContactBox order, as boxes_ is indexed by it; reordering either one puts
  // values in the wrong boxes.
  const std::u16string* values[kContactBoxCount] = {&f.code,    &f.name,     &f.phone, &f.company,  &f.address,
                                                    &f.country, &f.province, &f.city,  &f.postcode, &f.email,
                                                    &f.sms,     &f.remark,   &f.idCard};
  for (int i = 0; i < kContactBoxCount; ++i) boxes_[static_cast<std::size_t>(i)]->setText(toQ(*values[i]));
}

ContactFields AddressBookPage::takeForm() const {
  ContactFields f;
  // Same order as showForm, so a value read back lands in the field it was shown from.
  std::u16string* values[kContactBoxCount] = {&f.code,    &f.name,     &f.phone, &f.company,  &f.address,
                                              &f.country, &f.province, &f.city,  &f.postcode, &f.email,
                                              &f.sms,     &f.remark,   &f.idCard};
  for (int i = 0; i < kContactBoxCount; ++i) *values[i] = fromQ(boxes_[static_cast<std::size_t>(i)]->text());
  return f;
}

// Rebuilds every row from a fresh copy of the address book and replaces the model's table; row
// numbers restart at 1.
void AddressBookPage::fillList() {
  app::ReportTable table;
  table.numbered = true;
  table.columns.push_back({u"序号", true, 50});
  for (const ListColumn& c : kListColumns) table.columns.push_back({util::utf8ToUtf16(c.title), false, c.width});
  idByCode_.clear();
  const std::vector<ContactRecord> all = app_.addressBook().all();
  table.rows.reserve(all.size());
  int n = 0;
  for (const ContactRecord& r : all) {
    std::vector<std::u16string> cells;
    cells.reserve(1 + std::size(kListColumns));
    cells.push_back(util::utf8ToUtf16(std::to_string(++n)));
    for (const ListColumn& c : kListColumns) cells.push_back(util::gbkToUtf16(c.field(r)));
    // Keyed by the converted code text; when two records share a code the later one in all() wins.
    idByCode_[cells[kCodeColumn]] = r.id;
    table.rows.push_back(std::move(cells));
  }
  list_->reportModel()->setTable(std::move(table));
  for (int i = 0; i < static_cast<int>(std::size(kListColumns)); ++i) list_->setColumnWidth(i + 1, kListColumns[i].width);
  list_->setColumnWidth(0, 50);
  emit flagsChanged();
}

std::int32_t AddressBookPage::idOfRow(int row) const {
  // Goes through the displayed code, so the answer follows the last fillList and the map built
  // with it.
  const QString code = list_->reportModel()->index(row, kCodeColumn).data().toString();
  const auto it = idByCode_.find(fromQ(code));
  return it == idByCode_.end() ? 0 : it->second;
}

void AddressBookPage::refreshList() { fillList(); }

void AddressBookPage::newRecord() {
  // -1 is what save receives until a contact is loaded.
  shownId_ = -1;
  showForm({});
  caption_->setText(QString::fromUtf8(kCaptionNew));
  box(ContactBox::Code)->setFocus();
  emit flagsChanged();
}

void AddressBookPage::loadContact(std::int32_t id) {
  const std::optional<ContactRecord> c = app_.addressBook().findById(id);
  // A contact gone since the list was filled only warns; the form keeps what it showed.
  if (!c) {
    prompter_.warning(kContactGoneText, kContactErrorCaption);
    return;
  }
  shownId_ = c->id;
  showForm(fieldsOf(*c));
  caption_->setText(QStringLiteral("修改信息记录:%1").arg(c->id));
  emit flagsChanged();
}

void AddressBookPage::save() {
  if (importRun_) return;
  // shownId_ is passed as is: -1 after newRecord, the record's id after loadContact.
  const ContactSaveResult r = app_.addressBook().save(shownId_, takeForm());
  if (!r.ok) {
    // The generated code stays visible even when a later check refuses the save.
    prompter_.warning(r.message, r.caption);
    return;
  }
  // A save can succeed with a message, which is shown as a warning before the list refresh and the
  // form reset.
  if (!r.message.empty()) prompter_.warning(r.message, kContactErrorCaption);
  fillList();
  newRecord();
}

void AddressBookPage::deleteShown() {
  // Only a loaded contact can be deleted, and not while an import runs.
  if (shownId_ <= 0 || importRun_) return;
  if (!prompter_.question(kDeleteShownQuestion, kConfirmCaption)) return;
  app_.addressBook().remove({shownId_});
  fillList();
  newRecord();
}

void AddressBookPage::deleteSelected() {
  // The form's delete when the clerk works in the form on a loaded contact.
  QWidget* focus = QApplication::focusWidget();
  // In the form means focus inside this page but neither on the list nor within it.
  const bool inForm = focus && focus != list_ && isAncestorOf(focus) && !list_->isAncestorOf(focus);
  if (inForm && shownId_ > 0) {
    deleteShown();
    return;
  }
  deleteSelectedRows();
}

void AddressBookPage::deleteSelectedRows() {
  if (importRun_) return;
  std::set<int> rows;
  // selectedIndexes gives one index per selected cell; the set keeps each row once, ascending,
  // e.g. 2 rows of 14 columns give 28 indexes and 2 rows.
  for (const QModelIndex& index : list_->selectionModel()->selectedIndexes()) rows.insert(index.row());
  if (rows.empty()) {
    prompter_.info(kNoneSelectedText, kContactErrorCaption);
    return;
  }
  if (!prompter_.question(utf8(deleteRowsQuestion(static_cast<int>(rows.size()))), kDeleteRowsCaption)) return;
  std::vector<std::int32_t> ids;
  // Rows whose code has no id are left out of the removal.
  for (int row : rows)
    if (const std::int32_t id = idOfRow(row); id > 0) ids.push_back(id);
  app_.addressBook().remove(ids);
  // The form is cleared only when the contact it shows was among those removed.
  if (std::find(ids.begin(), ids.end(), shownId_) != ids.end()) newRecord();
  fillList();
}

void AddressBookPage::query() {
  // Trimmed and converted to GBK, so the text compares with the stored bytes.
  const std::string name = util::utf16ToGbk(fromQ(box(ContactBox::Name)->text().trimmed()));
  const std::string phone = util::utf16ToGbk(fromQ(box(ContactBox::Phone)->text().trimmed()));
  std::optional<ContactRecord> found;
  if (!name.empty()) found = app_.addressBook().findByName(name);
  // The phone is tried only when the name is empty or finds nothing; both empty means not found.
  if (!found && !phone.empty()) found = app_.addressBook().findByPhone(phone);
  if (!found) {
    prompter_.info(kNotFoundText, kContactErrorCaption);
    return;
  }
  loadContact(found->id);
}

void AddressBookPage::importFile() {
  if (importRun_) return;
  const QString path = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                    QStringLiteral("Excel文件 (*.xls);;Excel文件 (*.xlsx)"));
  if (!path.isEmpty()) startImport(path);
}

bool AddressBookPage::startImport(const QString& path) {
  if (importRun_) return false;
  // A fresh run per import: reports carrying an older run are ignored by the handlers.
  auto run = std::make_shared<ImportRun>();
  importRun_ = run;
  importDialog_ = new ContactImportDialog(this);
  // Captures the run, not the page, so a late click only sets the flag.
  connect(importDialog_, &ContactImportDialog::cancelRequested, this, [run] { run->cancel = true; });
  // open() shows the dialog without blocking, so the worker is started right after.
  importDialog_->open();
  emit flagsChanged();

  AddressBook& book = app_.addressBook();
  const std::string file = utf8(path);
  // The worker never touches the page; this guarded pointer turns null once the page is deleted
  // and is only tested inside the queued calls.
  QPointer<AddressBookPage> page(this);
  app_.workers().start([run, &book, file, page](std::stop_token stop) {
    // The application's end stops the import as the clerk's cancel does.
    std::stop_callback relay(stop, [run] { run->cancel = true; });
    ContactImportControl control;
    control.cancel = &run->cancel;
    // Called on the worker; the counts are copied into the queued call.
    control.progress = [&](int read, int written) {
      post([page, run, read, written] {
        if (page) page->onImportProgress(run, read, written);
      });
    };
    ContactImportResult result = import::importContactWorkbook(file, book, control);
    post([page, run, result = std::move(result)] {
      if (page) page->onImportFinished(run, result);
    });
  });
  return true;
}

void AddressBookPage::onImportProgress(const std::shared_ptr<ImportRun>& run, int read, int written) {
  // Reports from a run that is not the current one, or after the dialog is gone, are dropped.
  if (run != importRun_ || !importDialog_) return;
  importDialog_->showProgress(read, written);
}

void AddressBookPage::onImportFinished(const std::shared_ptr<ImportRun>& run, const ContactImportResult& result) {
  if (run != importRun_) return;
  // Cleared before the messages, so flags() already allows saving when flagsChanged is emitted.
  importRun_.reset();
  if (importDialog_) {
    importDialog_->hide();
    importDialog_->deleteLater();
    importDialog_ = nullptr;
  }
  fillList();
  using End = ContactImportResult::End;
  // Finished and stopped imports get an information box; any other end a warning, with the import
  // caption when the result carries none.
  if (result.end == End::Finished || result.end == End::Stopped)
    prompter_.info(result.message, kContactImportCaption);
  else
    prompter_.warning(result.message, result.caption.empty() ? std::string(kContactImportCaption) : result.caption);
  emit flagsChanged();
  emit importFinished();
}

QString AddressBookPage::exportHeader(const QString& path) {
  std::string target = utf8(path);
  // No path given: the desktop file when the desktop exists, else the DATA_TEMP folder under the
  // program directory, created first.
  if (target.empty()) {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QDir(desktop).exists()) {
      target = utf8(QDir(desktop).filePath(QString::fromUtf8(kHeaderTemplateName)));
    } else {
      const std::string temp = app_.programDirectory() + "DATA_TEMP";
      platform::makeDirectories(temp);
      target = temp + "/" + kHeaderTemplateName;
    }
  }
  const import::HeaderTemplateResult r = import::writeContactHeader(app_.workbookFactory(), target);
  if (r.ok) prompter_.info(r.message, "");
  else prompter_.warning(r.message, "");
  return QString::fromStdString(r.message);
}

void AddressBookPage::prepareScreenshot() {
  if (list_->reportModel()->rowCount() > 0) {
    loadContact(idOfRow(0));
    list_->selectRow(0);
  }
}

void saveContactPopupPicture(app::Application& app, const QString& dir) {
  // Two letters of the first contact's code, as a clerk types them.
  const std::vector<ContactRecord> all = app.addressBook().all();
  // An empty address book leaves no picture.
  if (all.empty()) return;
  const QString letters = fromGbk(getText(all.front().code)).left(2);
  platform::ConsolePrompter prompter;
  // A separate page with a console prompter, sized and shown so the pop-up has a window to open
  // in.
  records::ui::PreRecordPage page(app, prompter, nullptr);
  page.resize(1280, 800);
  page.show();
  entry::ui::ConsignmentFormView* view = page.form();
  QWidget* name = view->box(entry::FieldId::RNAME);
  name->setFocus();
  for (QChar c : letters) {
    // Each letter goes as a key press with the upper-case key code and the original text.
    QKeyEvent press(QEvent::KeyPress, int(c.toUpper().unicode()), Qt::NoModifier, QString(c));
    QApplication::sendEvent(name, &press);
  }
  // Lets the pop-up appear before the page is grabbed.
  QCoreApplication::processEvents();
  page.grab().save(dir + QStringLiteral("/contact-popup.png"));
}

}  // namespace orvane::store::ui
