/*
 * Holds the main window's fixed command data and the rules over it. Every table is a
 * function-local static built on the first call and returned by reference, so the references stay
 * valid for the whole run. commandTable() places each command in a menu through its index into
 * menuTitles(), toolbarLayout() orders command ids for the toolbar, and pageTable() ties each work
 * page index to its page command. commandState() reads the page indices of pageTable() together
 * with the flags in a CommandContext to decide whether a command is enabled or checked, and
 * windowTitle() and clockText() format the title bar and clock pane.
 */
#include "app/commands.h"

#include <cstdio>

namespace orvane::app {

// The position of each title is the value that Command::menu refers to, from 0 for the first menu
// to 6 for the last.
const std::vector<const char*>& menuTitles() {
  static const std::vector<const char*> titles = {"系统(&S)", "管理(&M)", "操作(&O)", "打印(&P)",
                                                  "信息(&Z)", "查看(&V)", "帮助(&H)"};
  return titles;
}

const std::vector<Command>& commandTable() {
  using A = CommandAction;
  // Entries are listed in the order they appear inside each menu, so reordering rows reorders menu
  // items. A row with menu -1 belongs on no menu and only reaches the toolbar through
  // toolbarLayout().
  static const std::vector<Command> table = {
      // 系统
      {kCmdLogin, 0, "登入服务器(&L)\tCtrl+L", "登入Tarvo服务主系统", "登入", A::Dialog, false},
      {kCmdSave, 0, "保存(&S)\tCtrl+S F2", "保存信息记录", "保存", A::PageOperation, false},
      {kCmdDelete, 0, "删除(&X)", "删除当前选中的信息记录", "删除", A::PageOperation, false},
      {kCmdDownloadBaseData, 0, "下载更新基本数据(&D)", "下载更新系统基本数据", "下载", A::Dialog, false},
      {kCmdDownloadTemplates, 0, "下载更新打印模版", "", "", A::Dialog, false},
      {kCmdSettlementSummary, 0, "查询业务结算情况", "查询业务结算情况", "结算", A::Dialog, false},
      {kCmdPriceSelected, 0, "给所选预录记录计价", "给所选预录记录计算价格", "计价", A::LoginThenPage, false},
      {kCmdRenumberWaybills, 0, "整理预录记录的运单号", "整理预录记录的运单号", "运单", A::LoginThenPage, false},
      {kCmdPrinterAssociation, 0, "多打印机固定关联配置", "", "", A::Dialog, false},
      {kCmdPrintSetup, 0, "打印设置(&R)...", "", "", A::Frame, false},
      {kCmdExit, 0, "退出(&X)", "", "", A::Frame, true},
      // 管理
      {kCmdChooseLabelTemplate, 1, "选择标签模版", "", "", A::Dialog, false},
      {kCmdChooseWaybillTemplate, 1, "选择面单模版", "", "", A::Dialog, false},
      {kCmdChooseInvoiceTemplate, 1, "选择形式发票模版", "", "", A::Dialog, false},
      {kCmdScaleSettings, 1, "设置本机电子秤参数", "设置本机电子秤参数", "电秤", A::Dialog, true},
      {kCmdSettings, 1, "设置本程序运行数据", "设置本程序运行数据", "设置", A::Dialog, false},
      {kCmdPrompts, 1, "设置常用提示输入", "常用提示输入信息设置", "输入", A::Dialog, false},
      // 操作: the work pages
      {kCmdPagePreRecords, 2, "预录-本地业务预录管理", "", "", A::ShowPage, false},
      {kCmdPageServerPreRecords, 2, "预查-查询已上传的预录单信息", "", "", A::ShowPage, false},
      {kCmdPageServerRecords, 2, "核单-已入系统快件记录核查", "", "", A::ShowPage, false},
      {kCmdPageSettlements, 2, "结算-快件结算记录查询", "", "", A::ShowPage, false},
      {kCmdPageCheckpoints, 2, "检查-检查点运转信息扫描", "", "", A::ShowPage, false},
      {kCmdPageAddressBook, 2, "名录-收/发件人资料管理", "", "", A::ShowPage, false},
      {kCmdPageShipmentConfirm, 2, "发货-电商平台发货确认", "", "", A::ShowPage, false},
      // 打印
      {kCmdPrintLabels, 3, "打印标签(&L)", "打印标签", "标签", A::FlushThenPage, false},
      {kCmdPrintWaybills, 3, "打印面单(&T)", "打印面单", "面单", A::FlushThenPage, false},
      {kCmdPrintInvoices, 3, "打印形式发票(&P)", "打印形式发票", "发票", A::FlushThenPage, false},
      {kCmdInvoicesToFile, 3, "输出形式发票到文件(&F)", "", "", A::FlushThenPage, false},
      // 信息
      {kCmdQuery, 4, "信息查询(&F)\tF4", "信息查询", "查询", A::LoginThenPage, false},
      {kCmdPriceQuery, 4, "报价查询(&P)", "报价查询", "报价", A::LoginThenDialog, false},
      {kCmdRefresh, 4, "刷新列表数据", "刷新列表数据", "刷新", A::PageOperation, false},
      {kCmdCopyAll, 4, "整体拷贝", "信息整体拷贝", "拷贝", A::PageOperation, false},
      {kCmdPasteAll, 4, "整体粘贴", "信息整体粘贴", "粘贴", A::PageOperation, false},
      {kCmdImport, 4, "打开Excel文件导入", "打开Excel数据文件批量导入", "导入", A::PageOperation, false},
      {kCmdExportReport, 4, "报表文件导出", "报表文件导出", "导出", A::PageOperation, false},
      {kCmdSelectAll, 4, "将列表记录全部选中", "将列表记录全部选中", "全选", A::PageOperation, false},
      {kCmdUpload, 4, "上传数据(&U)\tCtrl+U F3", "上传当前选中的数据", "上传", A::Dialog, false},
      {kCmdMarketAccounts, 4, "管理速卖通帐号", "管理速卖通帐号", "帐号", A::Dialog, false},
      // 查看
      {kCmdToolbar, 5, "工具栏(&T)", "", "", A::Frame, false},
      {kCmdStatusBar, 5, "状态栏(&S)", "", "", A::Frame, false},
      // 帮助
      {kCmdAbout, 6, "关于Orvane客户端(&A)...", "", "", A::Frame, false},
      {kCmdCompanySite, 6, "打开公司网站", "打开公司网站主页", "主页", A::Frame, false},
      // toolbar only
      {kCmdNew, -1, "", "清除、进入添加状态", "新建", A::PageOperation, false},
  };
  return table;
}

// A linear search that returns the first row with this id. An id found in no row, such as the 0
// separators in toolbarLayout(), gives nullptr, so callers must check the result.
const Command* findCommand(int id) {
  for (const auto& c : commandTable())
    if (c.id == id) return &c;
  return nullptr;
}

const std::vector<int>& toolbarLayout() {
  // Each 0 marks a separator, and every other entry must be a command id from commandTable().
  static const std::vector<int> layout = {
      kCmdCompanySite, 0,
      kCmdNew, kCmdQuery, kCmdRefresh, 0,
      kCmdSave, kCmdDelete, 0,
      kCmdCopyAll, kCmdPasteAll, 0,
      kCmdPagePreRecords, kCmdPageServerPreRecords, kCmdPageServerRecords, kCmdPageSettlements,
      kCmdPageCheckpoints, 0,
      kCmdPageAddressBook, kCmdPriceQuery, 0,
      kCmdImport, kCmdExportReport, kCmdPrintLabels, kCmdPrintWaybills, kCmdPrintInvoices, 0,
      kCmdSelectAll, kCmdUpload,
  };
  return layout;
}

const std::vector<PageInfo>& pageTable() {
  // The page indices do not follow menu order: index 1 is the server records page, while the
  // server pre-records page comes second in the menu but has index 5. The checks on `page` in
  // commandState() use these indices, so renumbering a page changes which commands it enables.
  static const std::vector<PageInfo> pages = {
      {0, kCmdPagePreRecords, "预录-本地业务预录管理"},
      {1, kCmdPageServerRecords, "核单-已入系统快件记录核查"},
      {2, kCmdPageCheckpoints, "检查-检查点运转信息扫描"},
      {3, kCmdPageAddressBook, "名录-收/发件人资料管理"},
      {4, kCmdPageSettlements, "结算-快件结算记录查询"},
      {5, kCmdPageServerPreRecords, "预查-查询已上传的预录单信息"},
      {6, kCmdPageShipmentConfirm, "发货-电商平台发货确认"},
  };
  return pages;
}

// Returns -1 for any command that is not one of the seven page commands.
int pageOfCommand(int command) {
  for (const auto& p : pageTable())
    if (p.command == command) return p.index;
  return -1;
}

CommandState commandState(int id, const CommandContext& c) {
  // Starts as enabled and unchecked, and any command the switch does not name keeps that state.
  CommandState s;
  const PageFlags& f = c.page;
  const int page = c.shownPage;
  switch (id) {
    case kCmdPagePreRecords:
    case kCmdPageServerRecords:
    case kCmdPageCheckpoints:
    case kCmdPageAddressBook:
    case kCmdPageSettlements:
    case kCmdPageServerPreRecords:
    case kCmdPageShipmentConfirm:
      // Checks the button or menu item of the page that is shown. For example, with shownPage 5
      // only kCmdPageServerPreRecords, which has index 5, is checked. With shownPage -1 no page
      // command matches.
      s.checked = pageOfCommand(id) == page;
      break;
    case kCmdCopyAll:
      s.enabled = !f.busy;
      break;
    case kCmdPasteAll:
      s.enabled = f.pasteAllowed && !f.busy;
      break;
    case kCmdSave:
      s.enabled = f.saveAllowed;
      break;
    case kCmdDelete:
      s.enabled = f.deleteAllowed;
      break;
    case kCmdNew:
      s.enabled = f.newAllowed;
      break;
    case kCmdQuery:
      s.enabled = f.queryAllowed;
      break;
    case kCmdExportReport:
      // Both conditions are needed: export stays off on an empty list even when the page allows
      // it.
      s.enabled = f.listHasRows && f.exportAllowed;
      break;
    case kCmdUpload:
      // Unlike copy and paste, which read the page's own busy flag, upload is blocked by the
      // application-wide busy flag.
      s.enabled = f.uploadAllowed && !c.appBusy;
      break;
    case kCmdSettlementSummary:
      // A customer id of zero or below disables the summary even while logged in.
      s.enabled = c.loggedIn && c.customerId > 0;
      break;
    case kCmdPriceSelected:
      // Page 0 is the local pre-records page, and pricing is also held back while the application
      // is busy.
      s.enabled = page == 0 && !c.appBusy;
      break;
    case kCmdRenumberWaybills:
      s.enabled = page == 0;
      break;
    case kCmdPrintLabels:
    case kCmdPrintInvoices:
    case kCmdInvoicesToFile:
      // Enabled on the local pre-records page (0) and the server pre-records page (5).
      s.enabled = page == 0 || page == 5;
      break;
    case kCmdPrintWaybills:
      // Waybills can also be printed from the server records page (1).
      s.enabled = page == 0 || page == 1 || page == 5;
      break;
    case kCmdImport:
      // Import works on the pre-records page (0) and the address book page (3).
      s.enabled = page == 0 || page == 3;
      break;
    case kCmdPriceQuery:
      // The price query only reflects whether its dialog is open, and it stays enabled.
      s.checked = c.priceDialogOpen;
      break;
    default:
      break;
  }
  return s;
}

std::string windowTitle(const std::string& appTitle, bool loggedIn, const std::string& account, int customerId) {
  if (!loggedIn) return appTitle + " - 离线状态";
  // For example, appTitle "X", account "a" and customerId 12 give "X - 已登入[a :: 12]".
  return appTitle + " - 已登入[" + account + " :: " + std::to_string(customerId) + "]";
}

}  // namespace orvane::app

namespace orvane::app {

std::string clockText(const std::tm& t) {
  // Indexed by tm_wday, so index 0 is Sunday. The Thursday text has one letter more than the
  // others.
  static const char* const days[] = {"Sun.", "Mon.", "Tue.", "Wed.", "Thur.", "Fri.", "Sat."};
  char buf[64];
  // snprintf cuts off anything beyond the 64-byte buffer and always ends the text with a
  // terminator.
  std::snprintf(buf, sizeof buf, "%04d.%02d.%02d %02d:%02d:%02d %s", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, days[(t.tm_wday % 7 + 7) % 7]);
  return buf;
}

}  // namespace orvane::app
