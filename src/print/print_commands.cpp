/*
 * Implements the list commands' print rules and builds their UTF-8 dialog and report texts by
 * plain string concatenation, with "\r\n" line breaks. Each function stands alone and keeps no
 * state, so the window and workers can call any of them in any order.
 */
#include "print/print_commands.h"

#include <algorithm>

namespace orvane::print {

int confirmedCopies(int typed, bool forced) {
  // For example, typed 12 with the box ticked gives 9 + 100 = 109; typed 0 without it gives 1.
  const int copies = std::clamp(typed, kMinCopies, kMaxCopies);
  return forced ? copies + kForcedCopies : copies;
}

bool unassignedNumber(std::u16string_view shown) {
  // The size counts UTF-16 code units, so "AB12" (4) is unassigned, and so is any number holding
  // "XXXX" whatever its length.
  return shown.size() < 8 || shown.find(u"XXXX") != std::u16string_view::npos;
}

std::string waybillBatchQuestion(int records) {
  return "共选中 " + std::to_string(records) + " 条记录，\r\n要批量打印面单吗? \r\n请确认！";
}

std::string selectedRecordsText(int records) { return "共选中 " + std::to_string(records) + " 条记录\r\n"; }

std::string labelQuestion(int records, int sheets, bool pieceMode, std::string_view templateName) {
  std::string text = "共选中 " + std::to_string(records) + " 条记录，\r\n共需要打印 " + std::to_string(sheets) + " 页";
  if (pieceMode) text += "[未计多件票额外]";
  text += "\r\n─────────────────\r\n要打印[";
  text += templateName;
  text += "]快件标签吗? \r\n请确认！";
  return text;
}

std::string invoicePrintText(int records, std::string_view templateName) {
  // One record ignores the template name.
  if (records == 1) return kOneInvoiceText;
  std::string text = "共选中 " + std::to_string(records) + " 条记录，\r\n────────────────\r\n要打印形式发票[";
  text += templateName;
  text += "]吗? \r\n请确认！";
  return text;
}

std::string invoiceSaveQuestion(int records, std::string_view templateName) {
  std::string text = "共选中 " + std::to_string(records) + " 条记录，\r\n─────────────────\r\n要保存形式发票[";
  text += templateName;
  text += "]吗? \r\n请确认！";
  return text;
}

std::string invoicesSavedText(int records, std::string_view programDirectory) {
  std::string text = "共处理 " + std::to_string(records) + " 条记录，\r\n─────────────────\r\n保存形式发票位置: \r\n";
  text += programDirectory;
  // No separator is added: `programDirectory` must already end with '/'.
  text += "DATA_TEMP/";
  return text;
}

std::string folderSavedText(int saved, int failed) {
  return "保存成功 " + std::to_string(saved) + " 个，失败:  " + std::to_string(failed) + " 个。";
}

std::string batchFailureText(const BatchOutcome& outcome, std::size_t maxLines) {
  if (outcome.failures.empty()) return {};
  std::string text = "打印完成 " + std::to_string(outcome.printed) + " 条，失败 " +
                     std::to_string(outcome.failures.size()) + " 条：\r\n";
  // With 35 failures and the default 30, 30 lines are written, then "另有 5 条失败".
  const std::size_t shown = std::min(maxLines, outcome.failures.size());
  for (std::size_t i = 0; i < shown; ++i) {
    const BatchFailure& f = outcome.failures[i];
    // A failure of the whole command (a label sheet) has no record to name.
    const std::string who = !f.number.empty() ? f.number : f.source.id != 0 ? "#" + std::to_string(f.source.id) : "";
    if (!who.empty()) text += who + "  ";
    text += f.message.empty() ? std::string("记录无法读取。") : f.message;
    text += "\r\n";
  }
  if (shown < outcome.failures.size())
    text += "…… 另有 " + std::to_string(outcome.failures.size() - shown) + " 条失败。\r\n";
  return text;
}

}  // namespace orvane::print
