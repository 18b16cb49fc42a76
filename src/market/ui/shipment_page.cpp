/*
 * Shows the queue of records waiting for shipment confirmation beside a side panel of accounts,
 * channel mappings and express kinds, and turns each button, double-click and menu command into a
 * call on the market functions with the page's state. rows_ is the queue, and every change to it
 * ends in showQueue, which rebuilds the list and puts each record's account and id in two hidden
 * columns. selectedRows reads those ids back, so every command works on indices into rows_. Step
 * one fills in transfer numbers, while step two and the menu's channel command both send rows
 * through confirm.
 */
#include "market/ui/shipment_page.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "app/application.h"
#include "market/json_gateway.h"
#include "market/market_auth.h"
#include "market/market_orders.h"
#include "records/ui/query_support.h"
#include "store/records.h"
#include "util/encoding.h"
#include "util/numbers.h"
#include "util/utf.h"

namespace orvane::market::ui {

namespace {

// These convert between the store's GBK byte strings and Qt's strings by way of UTF-16: gq is used
// for every store or mapping text shown, and gbk for text typed into the boxes.
QString q(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }
QString gq(std::string_view gbk) { return q(util::gbkToUtf16(gbk)); }
std::string gbk(const QString& text) { return util::utf16ToGbk(text.toStdU16String()); }

// selectedRows reads kIdColumn back to map a selected line to its queue row, so both indices must
// match the order of the headers in showQueue.
constexpr int kAccountColumn = 11;  // hidden: the record's marketplace account
constexpr int kIdColumn = 12;       // hidden: the record's identifier
// This is the title of every yes/no question on this page; the warnings pass an empty string in
// that place instead.
constexpr char kCaption[] = "确认提示";

// Builds a side table that selects one whole row at a time and cannot be edited in place;
// double-clicks on its rows drive showAccount and deleteMapping.
QTableWidget* sideTable(QWidget* parent, const QStringList& headers) {
  auto* t = new QTableWidget(0, static_cast<int>(headers.size()), parent);
  t->setHorizontalHeaderLabels(headers);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->verticalHeader()->hide();
  t->horizontalHeader()->setStretchLastSection(true);
  return t;
}

// The callers set the row count first, so each row index passed here is within the table.
void setCells(QTableWidget* t, int row, const QStringList& cells) {
  for (int c = 0; c < cells.size(); ++c) t->setItem(row, c, new QTableWidgetItem(cells[c]));
}

std::string number(std::size_t n) { return std::to_string(n); }

}  // namespace

// Every widget is parented to the page, so Qt deletes them with it.
ShipmentPage::ShipmentPage(app::Application& app, platform::Prompter& prompter, QWidget* parent)
    : WorkPage(6, parent), app_(app), prompter_(prompter), list_(new app::ui::ReportList(this)),
      accounts_(sideTable(this, {QStringLiteral("名称"), QStringLiteral("帐号"), QStringLiteral("备注")})),
      channels_(sideTable(this, {QStringLiteral("平台"), QStringLiteral("关联快递类别"), QStringLiteral("渠道代码"),
                                 QStringLiteral("渠道名称")})),
      kinds_(new QListWidget(this)), kindBox_(new QLineEdit(this)), codeBox_(new QLineEdit(this)),
      nameBox_(new QLineEdit(this)), addChannel_(new QPushButton(QStringLiteral("添加"), this)),
      all_(new QPushButton(QStringLiteral("刷新 待发列表 >>>"), this)),
      stepOne_(new QPushButton(QStringLiteral("第1步:查询更新转单号>>>"), this)),
      stepTwo_(new QPushButton(QStringLiteral("第2步: 尝试发货确认 >>>"), this)), menu_(new QMenu(this)) {
  list_->setPrompter(&prompter);
  list_->setRemoveOnDoubleClick(false);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Extended selection lets keepSelected, dropSelected and the menu's delete and confirm commands
  // act on several rows at once.
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The kind box is filled only by chooseKind, and it receives the chosen kind's code rather than
  // its name.
  kindBox_->setReadOnly(true);
  kinds_->setMaximumHeight(120);
  accounts_->setMaximumHeight(180);
  channels_->setMaximumHeight(220);
  kindBox_->setPlaceholderText(QStringLiteral("关联快递类别"));
  codeBox_->setPlaceholderText(QStringLiteral("渠道代码"));
  nameBox_->setPlaceholderText(QStringLiteral("渠道名称"));

  auto* heading = new QLabel(QStringLiteral("●未确认发货订单记录列表"), this);
  QFont f = heading->font();
  f.setBold(true);
  heading->setFont(f);

  // The two steps head the panel, where they stay in view on any screen.
  auto* side = new QVBoxLayout;
  side->addWidget(stepOne_);
  side->addWidget(stepTwo_);
  side->addWidget(new QLabel(QStringLiteral("关联电商平台帐号列表"), this));
  side->addWidget(accounts_, 2);
  side->addWidget(all_);
  side->addWidget(new QLabel(QStringLiteral("发货物流服务名称列表"), this));
  side->addWidget(channels_, 2);
  side->addWidget(new QLabel(QStringLiteral("快递类别列表（双击选取！）"), this));
  side->addWidget(kinds_, 1);
  auto* edit = new QHBoxLayout;
  edit->addWidget(kindBox_);
  edit->addWidget(codeBox_);
  edit->addWidget(nameBox_);
  edit->addWidget(addChannel_);
  side->addLayout(edit);
  side->addStretch(1);

  auto* main = new QVBoxLayout;
  main->addWidget(heading);
  main->addWidget(list_, 1);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(5, 3, 5, 3);
  layout->addLayout(main, 3);
  layout->addLayout(side, 1);

  menu_->addAction(QStringLiteral("保留所选记录(列表)"), this, &ShipmentPage::keepSelected);
  menu_->addAction(QStringLiteral("移除所选记录(列表)"), this, &ShipmentPage::dropSelected);
  menu_->addSeparator();
  menu_->addAction(QStringLiteral("!删除所选记录(存储)"), this, &ShipmentPage::deleteSelectedRecords);
  menu_->addAction(QStringLiteral("!尝试发货确认(对应)"), this, &ShipmentPage::confirmSelectedWithChannel);
  // The menu pops up at the click point, mapped from the viewport's coordinates to the screen's.
  connect(list_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { menu_->popup(list_->viewport()->mapToGlobal(at)); });
  connect(accounts_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { showAccount(row); });
  connect(channels_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { deleteMapping(row); });
  connect(kinds_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) { chooseKind(kinds_->row(item)); });
  connect(addChannel_, &QPushButton::clicked, this, &ShipmentPage::addMapping);
  // Filter 0 shows the whole queue; showAccount passes one account's iID instead.
  connect(all_, &QPushButton::clicked, this, [this] { loadQueue(0); });
  connect(stepOne_, &QPushButton::clicked, this, &ShipmentPage::runStepOne);
  connect(stepTwo_, &QPushButton::clicked, this, &ShipmentPage::runStepTwo);
  // Draws the columns over the still-empty queue, so the list has its headers before
  // initialisePage loads any data.
  showQueue();
}

std::vector<int> ShipmentPage::commands() { return {app::kCmdRefresh}; }

app::PageFlags ShipmentPage::flags() const {
  app::PageFlags f = WorkPage::flags();
  f.exportAllowed = true;
  return f;
}

// The accounts load before the queue because loadQueue reads accountList_ and accountsKnown_.
void ShipmentPage::initialisePage() {
  loadAccounts();
  loadChannels();
  loadKinds();
  loadQueue(0);
}

// Keeps the last account filter, so a refresh after showAccount still shows that account's
// records; channels and kinds are not read again.
void ShipmentPage::refreshList() {
  loadAccounts();
  loadQueue(filter_);
}

void ShipmentPage::prepareScreenshot() {
  // The queue as a clerk sees it after step 1: the rows with their marks.
  initialisePage();
  // Warnings from step one go to this local ScriptedPrompter, so none of them reaches the page's
  // own prompter.
  platform::ScriptedPrompter quiet;
  stepOne(quiet);
}

// Starts with no accounts. They are marked known only when a login with a positive customer id
// exists and ensureLoaded returns zero or more; otherwise the table is emptied and the queue loads
// without an account list.
void ShipmentPage::loadAccounts() {
  accountsKnown_ = false;
  accountList_.clear();
  if (const auto login = app_.session().currentLogin(); login && login->customerId > 0) {
    const DoApiClient client = doApiClient(*login, app_.settings().siteId, app_.gateway());
    if (marketAccounts().ensureLoaded(client) >= 0) {
      accountList_ = marketAccounts().snapshot();
      accountsKnown_ = true;
    }
  }
  accounts_->setRowCount(static_cast<int>(accountList_.size()));
  for (std::size_t i = 0; i < accountList_.size(); ++i) {
    const MarketAccount& a = accountList_[i];
    setCells(accounts_, static_cast<int>(i), {gq(a.name()), gq(a.login()), gq(boundRemark(a))});
  }
}

void ShipmentPage::loadChannels() {
  channelMap_ = readChannelMap(app_.programDirectory());
  channels_->setRowCount(static_cast<int>(channelMap_.size()));
  for (std::size_t i = 0; i < channelMap_.size(); ++i) {
    const ChannelMapping& m = channelMap_[i];
    setCells(channels_, static_cast<int>(i), {gq(m.platform), gq(m.expressKind), gq(m.apiCode), gq(m.channelName)});
  }
}

void ShipmentPage::loadKinds() {
  kinds_->clear();
  const auto base = app_.baseData().current();
  if (!base) return;
  for (const server::ExpressKind& k : base->kinds()) {
    auto* item = new QListWidgetItem(gq(k.name), kinds_);
    item->setData(Qt::UserRole, gq(k.code));
  }
}

// When the accounts did not load, market::loadQueue gets a null list rather than the empty one.
void ShipmentPage::loadQueue(std::int32_t accountFilter) {
  filter_ = accountFilter;
  rows_ = market::loadQueue(app_.tables(), accountsKnown_ ? &accountList_ : nullptr, accountFilter);
  showQueue();
}

// A linear search of the loaded accounts. An account not among them shows an empty login, and so
// does every account when none loaded.
std::string ShipmentPage::loginOf(std::int32_t account) const {
  for (const MarketAccount& a : accountList_)
    if (a.iID == account) return a.login();
  return {};
}

void ShipmentPage::showQueue() {
  app::ReportTable table;
  table.numbered = true;
  // There are thirteen columns. The last two have no header and no width, and they carry the
  // account and the id that kAccountColumn and kIdColumn hide. Columns 0 and 10, the running
  // number and the quantity, are numeric.
  const std::pair<const char16_t*, int> headers[] = {
      {u"序号", 44},         {u"*处理结果*", 110}, {u"订单号", 150}, {u"转单号", 130}, {u"快递类别", 80},
      {u"电商帐号", 150},    {u"订单创建日期", 130}, {u"目的地", 80}, {u"收件人", 100}, {u"物品描述", 160},
      {u"数量", 44},         {u"", 0},             {u"", 0}};
  for (const auto& [header, width] : headers) table.columns.push_back({header, false, width});
  table.columns[0].numeric = true;
  table.columns[10].numeric = true;
  int n = 0;
  for (const QueueRow& row : rows_) {
    const store::XooRecord& r = row.record;
    // Line n of the list is rows_[n-1], numbered from 1; the result is already UTF-16, while the
    // store texts are GBK.
    table.rows.push_back({util::utf8ToUtf16(std::to_string(++n)), row.result, util::gbkToUtf16(store::getText(r.order)),
                          util::gbkToUtf16(store::getText(r.transferNo)), util::gbkToUtf16(store::getText(r.expressKind)),
                          util::gbkToUtf16(loginOf(r.account)), util::gbkToUtf16(store::getText(r.orderTime)),
                          util::gbkToUtf16(store::getText(r.destination)), util::gbkToUtf16(store::getText(r.receiver)),
                          util::gbkToUtf16(store::getText(r.goods)), util::utf8ToUtf16(std::to_string(r.quantity)),
                          util::utf8ToUtf16(std::to_string(r.account)), util::utf8ToUtf16(std::to_string(r.id))});
  }
  // The widths are copied out first, because table is moved into the model and its columns cannot
  // be read after that.
  std::vector<int> widths;
  for (const app::ReportColumn& c : table.columns) widths.push_back(c.widthPx);
  list_->reportModel()->setTable(std::move(table));
  for (std::size_t c = 0; c < widths.size(); ++c) list_->setColumnWidth(static_cast<int>(c), widths[c]);
  list_->setColumnHidden(kAccountColumn, true);
  list_->setColumnHidden(kIdColumn, true);
  emit flagsChanged();
}

// Goes through the ids in the hidden column rather than the view's line numbers, so the result
// indexes rows_. The set drops duplicates, and the output comes back in ascending order because
// rows_ is walked in order. For example, selected lines holding ids 41 and 17, with rows_ ids [17,
// 30, 41], give {0, 2}.
std::vector<std::size_t> ShipmentPage::selectedRows() const {
  std::set<std::int32_t> ids;
  const app::ReportTable& table = list_->reportModel()->table();
  for (const QModelIndex& index : list_->selectionModel()->selectedRows()) {
    const auto line = static_cast<std::size_t>(index.row());
    // Lines beyond the model's rows, and ids that do not parse, are skipped.
    if (line >= table.rows.size()) continue;
    if (const auto id = util::parseInteger(table.rows[line][kIdColumn])) ids.insert(static_cast<std::int32_t>(*id));
  }
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (ids.contains(rows_[i].record.id)) out.push_back(i);
  return out;
}

void ShipmentPage::runStepOne() { stepOne(prompter_); }

void ShipmentPage::stepOne(platform::Prompter& messages) {
  const auto login = app_.session().currentLogin();
  // Returns silently when there is no login, when the customer id is not positive, or when the
  // queue is empty.
  if (!login || login->customerId <= 0 || rows_.empty()) return;
  const auto& config = app_.numbers().config();
  // An unset marketOrderNumber counts as 0.
  const StepOneSource source =
      stepOneSource(app_.settings().checkOrdersAgainstPreRecords, app_.settings().matchOrdersByReference,
                    login->accountMode, config.marketOrderNumber.value_or(0));
  const StepOneResult result =
      queryTransferNumbers(app_.tables(), records::ui::currentLink(app_), source, login->customerId, rows_);
  // The list is redrawn before any warning, so the clerk sees the rows as queryTransferNumbers
  // left them.
  showQueue();
  if (!result.outcome.ok()) messages.warning(util::utf16ToUtf8(result.outcome.message), "");
}

// chosen holds indices into rows_; confirmSelectedWithChannel passes one service code per chosen
// index.
void ShipmentPage::confirm(const std::vector<std::size_t>& chosen, const std::vector<std::string>& services) {
  ConfirmContext context;
  context.accounts = &accountList_;
  const auto login = app_.session().currentLogin();
  // Without a login the client stays default-built, and marketLink gets a null pointer instead of
  // it.
  DoApiClient client;
  if (login) client = doApiClient(*login, app_.settings().siteId, app_.gateway());
  context.link = marketLink(login ? &client : nullptr);
  context.trackingWebsite = app_.numbers().config().trackingAddress;
  ConfirmPlan plan{chosen, services};
  runConfirmations(app_.tables(), context, rows_, plan);
  // Renewed tokens are kept for the next call and for the account dialog.
  for (const MarketAccount& a : accountList_) marketAccounts().put(a);
  showQueue();
}

void ShipmentPage::runStepTwo() {
  // Step two needs the channel map to pick a service for each row, so with no mappings defined it
  // stops before planning.
  if (channelMap_.empty()) {
    prompter_.warning("“发货物流服务名称列表”空!", "");
    return;
  }
  // Base data may be absent, in which case a null pointer is passed.
  const ConfirmPlan plan = planConfirmations(rows_, channelMap_, app_.baseData().current().get());
  if (plan.rows.empty()) {
    prompter_.warning("没有可尝试发货(ok,渠道匹配)的记录!", "");
    return;
  }
  // A single row is confirmed without asking. Two or more rows first ask, with the count in the
  // question; three rows, for example, give 共 3 条.
  if (plan.rows.size() > 1 &&
      !prompter_.question("共 " + number(plan.rows.size()) + " 条有效(ok)记录\r\n要尝试确认发货?\r\n请确认！", kCaption))
    return;
  confirm(plan.rows, plan.services);
}

// Keeps only the selected rows, in queue order; with nothing selected, the queue empties.
void ShipmentPage::keepSelected() {
  const std::vector<std::size_t> chosen = selectedRows();
  std::vector<QueueRow> kept;
  for (std::size_t i : chosen) kept.push_back(rows_[i]);
  rows_ = std::move(kept);
  showQueue();
}

void ShipmentPage::dropSelected() {
  const std::vector<std::size_t> chosen = selectedRows();
  std::vector<QueueRow> kept;
  // binary_search works here because selectedRows returns its indices in ascending order.
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (!std::binary_search(chosen.begin(), chosen.end(), i)) kept.push_back(rows_[i]);
  rows_ = std::move(kept);
  showQueue();
}

// Removes the records from the store and then, through dropSelected, from the queue. dropSelected
// reads the selection again, and it still matches because the list has not been redrawn in
// between.
void ShipmentPage::deleteSelectedRecords() {
  const std::vector<std::size_t> chosen = selectedRows();
  if (chosen.empty()) return;
  if (!prompter_.question("共选中 " + number(chosen.size()) + " 条记录\r\n要将这些记录删除吗?\r\n删除后不能恢复，请确认！",
                          kCaption))
    return;
  std::vector<std::int32_t> ids;
  for (std::size_t i : chosen) ids.push_back(rows_[i].record.id);
  removeQueued(app_.tables(), ids);
  dropSelected();
}

void ShipmentPage::confirmSelectedWithChannel() {
  const int channel = channels_->currentRow();
  // currentRow can stay set after the selection is cleared, so both a row in range and a selected
  // row are required.
  if (channel < 0 || static_cast<std::size_t>(channel) >= channelMap_.size() ||
      channels_->selectionModel()->selectedRows().isEmpty()) {
    prompter_.warning("请在“发货物流服务名称列表”中\r\n选择一个固定渠道!", "");
    return;
  }
  std::vector<std::size_t> chosen;
  // Only selected rows whose ready() holds are sent; the others are left out silently.
  for (std::size_t i : selectedRows())
    if (rows_[i].ready()) chosen.push_back(i);
  if (chosen.empty()) {
    prompter_.warning("没有选中可尝试发货(ok)的记录!", "");
    return;
  }
  const ChannelMapping& m = channelMap_[static_cast<std::size_t>(channel)];
  // The question names the channel, with its GBK name turned into the UTF-8 the prompter takes.
  if (chosen.size() > 1 &&
      !prompter_.question("共选中 " + number(chosen.size()) + " 条有效(ok)记录\r\n要全部确认发货(" +
                              util::utf16ToUtf8(util::gbkToUtf16(m.channelName)) + ")?\r\n请确认！",
                          kCaption))
    return;
  // Every chosen row gets the same service: four ready rows and a channel with code X send {X, X,
  // X, X}.
  confirm(chosen, std::vector<std::string>(chosen.size(), m.apiCode));
}

void ShipmentPage::showAccount(int accountRow) {
  // Rows out of range are ignored; a valid row reloads the queue filtered by that account's iID.
  if (accountRow < 0 || static_cast<std::size_t>(accountRow) >= accountList_.size()) return;
  loadQueue(accountList_[static_cast<std::size_t>(accountRow)].iID);
}

void ShipmentPage::chooseKind(int kindRow) {
  if (QListWidgetItem* item = kinds_->item(kindRow)) kindBox_->setText(item->data(Qt::UserRole).toString());
}

void ShipmentPage::addMapping() {
  // addChannel checks the three texts against the current map and adds the mapping to it. Any
  // result other than Added is shown as a warning, and nothing is written.
  const ChannelEdit edit = addChannel(channelMap_, gbk(kindBox_->text()), gbk(codeBox_->text()), gbk(nameBox_->text()));
  if (edit != ChannelEdit::Added) {
    prompter_.warning(util::utf16ToUtf8(channelEditText(edit)), "");
    return;
  }
  // This runs only after a successful add. The map is written, the code and name boxes are cleared
  // while the chosen kind stays for the next entry, and the table is reloaded from what was
  // written.
  writeChannelMap(app_.programDirectory(), channelMap_);
  codeBox_->clear();
  nameBox_->clear();
  loadChannels();
}

void ShipmentPage::deleteMapping(int channelRow) {
  if (channelRow < 0 || static_cast<std::size_t>(channelRow) >= channelMap_.size()) return;
  // Asks before removing; the mapping is erased in memory, written back to the program folder and
  // read again to redraw the table.
  const ChannelMapping& m = channelMap_[static_cast<std::size_t>(channelRow)];
  auto u = [](const std::string& g) { return util::utf16ToUtf8(util::gbkToUtf16(g)); };
  if (!prompter_.question("删除定义？\r\n" + u(m.platform) + "," + u(m.expressKind) + "," + u(m.apiCode) + "," +
                              u(m.channelName) + "\r\n请确认！",
                          kCaption))
    return;
  channelMap_.erase(channelMap_.begin() + channelRow);
  writeChannelMap(app_.programDirectory(), channelMap_);
  loadChannels();
}

}  // namespace orvane::market::ui
