#pragma once
// The command table of the main window: every menu and toolbar command with its texts, and
// the rules that enable and check them. The window builds its menus and toolbar from this
// table; the rules are plain functions so they can be tested without a window.
#include <ctime>
#include <string>
#include <vector>

namespace orvane::app {

enum CommandId : int {
  kCmdLogin = 32771,
  kCmdSave = 32772,
  kCmdUpload = 32773,
  kCmdDownloadBaseData = 32774,
  kCmdPageServerRecords = 32778,
  kCmdPagePreRecords = 32780,
  kCmdPageCheckpoints = 32781,
  kCmdNew = 32782,
  kCmdDelete = 32783,
  kCmdCopyAll = 32784,
  kCmdPasteAll = 32785,
  kCmdPageAddressBook = 32789,
  kCmdQuery = 32790,
  kCmdExportReport = 32792,
  kCmdPrompts = 32793,
  kCmdSelectAll = 32806,
  kCmdRefresh = 32808,
  kCmdSettlementSummary = 32809,
  kCmdPageSettlements = 32810,
  kCmdPriceSelected = 32811,
  kCmdRenumberWaybills = 32812,
  kCmdChooseLabelTemplate = 32813,
  kCmdChooseInvoiceTemplate = 32814,
  kCmdChooseWaybillTemplate = 32815,
  kCmdDownloadTemplates = 32816,
  kCmdPrintLabels = 32817,
  kCmdPrintWaybills = 32818,
  kCmdPrintInvoices = 32819,
  kCmdInvoicesToFile = 32820,
  kCmdImport = 32821,
  kCmdCompanySite = 32822,
  kCmdScaleSettings = 32823,
  kCmdSettings = 32824,
  kCmdPageServerPreRecords = 32825,
  kCmdPriceQuery = 32832,
  kCmdPrinterAssociation = 32833,
  kCmdMarketAccounts = 32834,
  kCmdPageShipmentConfirm = 32835,
  kCmdPrintSetup = 57606,
  kCmdAbout = 57664,
  kCmdExit = 57665,
  kCmdToolbar = 59392,
  kCmdStatusBar = 59393,
};

// The upload animation frames shown on the upload button while uploading.
inline constexpr int kUploadFrames[] = {32795, 32796, 32797, 32798, 32803, 32805};

// What a command does when chosen, as far as the frame is concerned.
enum class CommandAction {
  Dialog,          // the frame opens a dialog or runs the command itself
  PageOperation,   // forwarded to the page that is shown
  LoginThenPage,   // login when needed, then forwarded to the page
  FlushThenPage,   // all tables flushed, then forwarded to the page
  LoginThenDialog, // login when needed, then the frame opens a dialog
  ShowPage,        // switches the work page
  Frame,           // frame business: exit, bars, about, print set-up, web site
};

struct Command {
  int id;
  int menu;               // index into menuTitles(); -1: toolbar only
  const char* menuText;   // with "&" mnemonic and an optional "\t" shortcut label
  const char* prompt;     // status-line prompt; "" when none
  const char* caption;    // toolbar caption; "" when none
  CommandAction action;
  bool separatorBefore;   // a menu separator stands before this item
};

// "系统(&S)", "管理(&M)", "操作(&O)", "打印(&P)", "信息(&Z)", "查看(&V)", "帮助(&H)".
const std::vector<const char*>& menuTitles();
// Every command in menu order (the toolbar-only "新建" last).
const std::vector<Command>& commandTable();
const Command* findCommand(int id);
// The toolbar in order; 0 stands for a separator. The six animation frames are not listed.
const std::vector<int>& toolbarLayout();

// The seven work pages: index, page command and title.
struct PageInfo {
  int index;
  int command;
  const char* title;
};
const std::vector<PageInfo>& pageTable();
// Page index of a page command, or -1.
int pageOfCommand(int command);

// The flags a work page reports to the frame.
struct PageFlags {
  bool busy = false;
  bool pasteAllowed = false;
  bool exportAllowed = false;
  bool deleteAllowed = false;
  bool saveAllowed = false;
  bool newAllowed = false;
  bool reportPrintAllowed = false;
  bool queryAllowed = false;
  bool uploadAllowed = false;
  bool listHasRows = false;
};

// Everything the enabling rules look at.
struct CommandContext {
  int shownPage = -1;  // -1: no page shown yet
  PageFlags page;
  bool appBusy = false;
  bool loggedIn = false;
  int customerId = 0;
  bool priceDialogOpen = false;
};

struct CommandState {
  bool enabled = true;
  bool checked = false;
};

CommandState commandState(int id, const CommandContext& context);

// The clock pane: "%Y.%m.%d %H:%M:%S " and the weekday ("Sun." ... "Sat.").
std::string clockText(const std::tm& local);

// Window title: "%s - 已登入[%s :: %d]" while logged in, else "%s - 离线状态".
std::string windowTitle(const std::string& appTitle, bool loggedIn, const std::string& account, int customerId);

}  // namespace orvane::app
