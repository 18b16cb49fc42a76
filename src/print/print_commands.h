#pragma once
// The rules and texts of the list commands that print (waybills, labels, invoices, waybill
// files) without their windows: the copies the confirmation dialog gives, the numbers that
// are not assigned yet, the questions and the end reports. Texts are UTF-8.
#include <string>
#include <string_view>

#include "print/waybill.h"

namespace orvane::print {

// ---- The print confirmation dialog ----------------------------------------------------------

// Copies the clerk can type: 1-9.
inline constexpr int kMinCopies = 1;
inline constexpr int kMaxCopies = 9;
// Added to the copies when "强制打印上面所设份数" is ticked: the count overrides the template's.
inline constexpr int kForcedCopies = 100;

// The copies a run gets from the dialog: 0 or less is 1, 10 or more is 9, and the forced box
// adds 100.
int confirmedCopies(int typed, bool forced);

// ---- Which rows may print --------------------------------------------------------------------

// A waybill number as the list shows it that is not assigned yet: shorter than 8 characters
// or still holding the placeholder "XXXX".
bool unassignedNumber(std::u16string_view shown);

inline constexpr const char* kUnassignedNumberText =
    "选择打印的含有未整理的运单号。\r\n请登入系统,整理运单号后,再选择打印。";
inline constexpr const char* kNoWaybillSelectedText = "没有在列表中选中要打印面单的记录。";
inline constexpr const char* kNoLabelSelectedText = "没有在列表中选中要打印标签的记录。";
inline constexpr const char* kNoInvoiceSelectedText = "没有在列表中选中要打印形式发票的记录。";
inline constexpr const char* kConfirmCaption = "确认提示";

// ---- Questions and dialog texts ---------------------------------------------------------------

inline constexpr const char* kWaybillConfirmTitle = "面单打印确认";
inline constexpr const char* kLabelConfirmTitle = "标签打印确认";
inline constexpr const char* kInvoiceConfirmTitle = "形式发票打印确认";
inline constexpr const char* kOneInvoiceText = "仅选中一票。";

// "共选中 %d 条记录，\r\n要批量打印面单吗? \r\n请确认！"
std::string waybillBatchQuestion(int records);
// "共选中 %d 条记录\r\n": the text of the confirmation dialog for waybills and labels.
std::string selectedRecordsText(int records);
// The label command's question: records, sheets, "[未计多件票额外]" in piece mode, template.
std::string labelQuestion(int records, int sheets, bool pieceMode, std::string_view templateName);
// The invoice confirmation text: "仅选中一票。" for one record, else the count and template.
std::string invoicePrintText(int records, std::string_view templateName);
// "输出形式发票到文件" with several records: the question before saving.
std::string invoiceSaveQuestion(int records, std::string_view templateName);
// After saving invoices: the count and where they are (`programDirectory` ends with '/').
std::string invoicesSavedText(int records, std::string_view programDirectory);

// ---- Saving waybills to a folder --------------------------------------------------------------

inline constexpr const char* kChooseFolderTitle = "选择存放面单打印文件所在目录";
inline constexpr const char* kFolderErrorText = "目录打开错误！提示：";
// "保存成功 %d 个，失败:  %d 个。"
std::string folderSavedText(int saved, int failed);

// ---- The end of a batch -------------------------------------------------------------------------

// The one message a batch with failures ends with: how many printed, then one line per
// failed record (its number, else its identifier, and why; a failure without a record only
// why), at most `maxLines` lines and a
// count of the rest. Empty when nothing failed.
std::string batchFailureText(const BatchOutcome& outcome, std::size_t maxLines = 30);

}  // namespace orvane::print
