#pragma once
// The consignment entry form without its window: the values the clerk types, the goods
// lines, pieces and collect amounts held until saving, and every action of the form. Each
// action returns a FormUpdate that tells the view what to redraw and, for a refusal, the
// error to show; the model never opens a box itself.
//
// The form keeps a copy of the record it shows and that record's id, never a pointer into
// the table. Saving finds the id again under the table lock and refuses when the record is
// gone (uploaded or deleted meanwhile), so a save can never write over another record. A
// refusal leaves every typed value on the form and writes nothing. The lock is never held
// across a call that may go to the network (drawing a number, the postal pre-check, the
// server-mode backend).
#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "entry/fields.h"
#include "entry/goods_lines.h"
#include "entry/numbers.h"
#include "entry/pieces.h"
#include "server/base_data.h"
#include "store/goods_dictionary.h"
#include "store/records.h"
#include "store/settings.h"
#include "store/tables.h"

namespace orvane::entry {

inline constexpr std::u16string_view kNewRecordTitle = u"添加新业务记录";
inline constexpr std::u16string_view kChooseServerRecordTitle = u"请读取(双击)业务记录";
inline constexpr std::u16string_view kDuplicateNumText = u"相同运单号的记录已经存在。";
inline constexpr std::u16string_view kDeleteQuestion =
    u"记录数据删除后不能恢复！\r\n━━━━━━━━━━━━\r\n想好了要删除吗？请确认！";
inline constexpr std::u16string_view kConfirmCaption = u"确认提示";
inline constexpr std::u16string_view kValidMark = u"√";
inline constexpr std::u16string_view kInvalidMark = u"※";

// The locks beside the origin, receiver name and postcode, sender name and postcode, and the
// waybill number.
enum class Lock : std::uint8_t { Origin, ReceiverName, ReceiverPost, SenderName, SenderPost, Number };
inline constexpr std::size_t kLockCount = 6;
FieldId lockedField(Lock lock);

// The destination indicator beside DES.
struct Indicator {
  std::u16string_view mark;
  Rgb colour;
};

// A destination is valid for a kind when the kind's list holds it as a whole item, or, for
// a destination of more than 8 bytes, the part up to the first of 路 弄 巷 镇 市 街 村 区 楼
// 室 号 (tried in this order, searched from the first character at or after byte 4) does.
bool destinationValid(const server::ExpressKind* kind, std::string_view destination);

// What an action changed, for the view.
struct FormUpdate {
  std::bitset<kFieldCount> changed;  // boxes whose text changed
  bool picksChanged = false;         // ITEMTYPE, LANGUAGE, PAYWAY or the mark box
  bool titleChanged = false;
  bool locksChanged = false;
  std::optional<FieldId> focus;
  std::optional<InputError> error;
  // Notices to the pre-record list.
  std::optional<store::ShipmentRecord> savedRecord;
  std::optional<std::int32_t> removedId;

  bool ok() const { return !error.has_value(); }
};

// Saving and deleting an uploaded pre-record on the server (server mode).
class ServerRecordBackend {
 public:
  virtual ~ServerRecordBackend() = default;
  virtual std::optional<InputError> save(const store::ShipmentRecord& record,
                                         const std::vector<store::GoodsLine>& goods,
                                         const std::vector<store::PieceWeight>& pieces) = 0;
  virtual std::optional<InputError> remove(const store::ShipmentRecord& record) = 0;
};

struct FormContext {
  store::Tables& tables;
  NumIndex& numIndex;
  const server::BaseDataStore& baseData;
  const store::AppSettings& settings;
  std::function<LocalDate()> today;
  NumberSource* numbers = nullptr;           // none: an empty NUM fails its length check
  ServerRecordBackend* server = nullptr;     // server mode only
  // Runs on the record image before a local save (the postal pre-check); may fill BY3, BY4.
  // Its outcome never stops the save.
  std::function<void(store::ShipmentRecord&)> beforeStore;
};

class ConsignmentForm {
 public:
  ConsignmentForm(FormContext context, bool serverMode);

  // ---- state for the view ----
  FormValues& values() { return values_; }
  const FormValues& values() const { return values_; }
  void setText(FieldId id, std::u16string text) { values_[id] = std::move(text); }
  std::int32_t shownId() const { return id_; }
  bool serverMode() const { return serverMode_; }
  std::u16string title() const;
  Rgb titleColour() const;
  Indicator indicator() const;
  bool isLocked(Lock lock) const { return locks_[static_cast<std::size_t>(lock)]; }
  std::u16string_view lockMarker(Lock lock) const { return isLocked(lock) ? u"◆" : u"◇"; }
  bool fixedGoods() const { return fixedGoods_; }
  void setFixedGoods(bool fixed) { fixedGoods_ = fixed; }
  const std::vector<store::GoodsLine>& goodsLines() const { return goods_; }
  const std::vector<store::PieceWeight>& pieces() const { return pieces_; }
  bool piecesEdited() const { return piecesEdited_; }
  const CollectAmounts& collect() const { return collect_; }
  bool canPaste() const { return copied_.has_value(); }
  // The destination pop-up for a typed text: when the express kind shown has a destination
  // list, only the destinations it serves (whole items, as the indicator judges them);
  // otherwise all. Ranked as the reference data ranks suggestions, at most 5.
  std::vector<server::Destination> destinationSuggestions(std::u16string_view typed) const;

  // ---- the form's actions ----
  FormUpdate resetForNew();
  // Shows stored record `id`; an error (and an unchanged form) when it is not found.
  FormUpdate loadRecord(std::int32_t id);
  // Server mode: shows a record fetched from the server with its goods and pieces.
  FormUpdate showServerRecord(const store::ShipmentRecord& record, std::vector<store::GoodsLine> goods,
                              std::vector<store::PieceWeight> pieces);
  FormUpdate save();
  // Every check save makes, the duplicate number included, without storing anything or
  // resetting the form; the error save would give, if any. A number drawn for it stays shown
  // (and is the one the next save keeps).
  FormUpdate validate();
  // Deletes the record shown; the view asks kDeleteQuestion (kConfirmCaption) first.
  FormUpdate deleteShown();
  FormUpdate copyAll();
  FormUpdate pasteAll();

  FormUpdate toggleLock(Lock lock);
  FormUpdate cycleDate();
  FormUpdate setPayWay(int payWay);
  FormUpdate pickKind(std::u16string_view kindName);
  FormUpdate pickDestination(const server::Destination& destination);
  FormUpdate pickContact(const store::ContactRecord& contact, bool receiver);
  FormUpdate pickGoodsName(const store::GoodsDictionary::Entry& entry);
  // "备注": a common phrase appended to MEMO on a new line ("\r\n"), unless MEMO holds it
  // already.
  FormUpdate appendRemark(std::u16string_view phrase);
  // "短信": the telephone into the text-message field when it has 8 to 22 characters.
  FormUpdate copyPhoneToSms(bool receiver);
  // "运单号" (new records only): a new number for the kind in the box, with the fill block of
  // its series in CRESERVE and BY1-BY5.
  FormUpdate drawNewNumber();

  // ---- the dialogs ----
  GoodsLinesEditor goodsEditor() const;
  // OK of the goods dialog: stores the rebuilt lines (at once for a stored local
  // consignment, replacing its stored lines) and refreshes QUANTITY, DVALUE, GPRICE and
  // TRANSNOTE, and GOODS when it is empty.
  FormUpdate acceptGoods(const GoodsLinesEditor& editor);
  // "数量" on the form: the summary of the lines into the goods fields.
  FormUpdate summariseGoods();
  PiecesEditor piecesEditor() const;
  FormUpdate acceptPieces(const PiecesEditor& editor);
  CollectEditor collectEditor();
  FormUpdate acceptCollect(const CollectAmounts& amounts);

 private:
  // Shows a record with its goods lines and pieces as the stored (or server) one being edited.
  FormUpdate showRecord(const store::ShipmentRecord& record, std::vector<store::GoodsLine> goods,
                        std::vector<store::PieceWeight> pieces);
  FormUpdate finish(const FormValues& before, FormUpdate update) const;
  void fillFrom(const store::ShipmentRecord& record);
  std::optional<InputError> buildRecord(store::ShipmentRecord& record);
  // A number for a NUM of 6 bytes or fewer (any NUM with `always`).
  std::optional<InputError> drawNumber(const server::ExpressKind* kind, bool always = false);
  std::optional<InputError> storeLocal(store::ShipmentRecord& record);
  std::optional<InputError> checkStored(const store::ShipmentRecord& record, store::ShipmentRecord* stored);
  void applySummary(const GoodsSummary& summary, bool goodsToo);
  const server::ExpressKind* currentKind(const server::BaseData& data) const;

  FormContext ctx_;
  bool serverMode_;
  std::int32_t id_ = -1;
  std::optional<store::ShipmentRecord> loaded_;  // a copy, never a pointer into the table
  FormValues values_;
  std::vector<store::GoodsLine> goods_;
  std::vector<store::PieceWeight> pieces_;
  bool piecesEdited_ = false;
  CollectAmounts collect_;
  std::array<bool, kLockCount> locks_{};
  bool fixedGoods_ = false;
  std::optional<FormValues> copied_;
};

}  // namespace orvane::entry
