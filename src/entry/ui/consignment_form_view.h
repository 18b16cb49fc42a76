#pragma once
// The consignment entry form's window: one box per field of the field table, the picks, the
// lock markers, the destination indicator, the three lower panels and the label actions.
// Every action hands the typed values to the model (entry::ConsignmentForm), runs there,
// and redraws what the model says changed; the view keeps no state of its own beyond the
// widgets.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QStackedWidget>
#include <QWidget>
#include <array>
#include <map>
#include <vector>

#include "entry/consignment_form.h"
#include "platform/prompter.h"
#include "print/spreadsheet.h"
#include "scale/weighing.h"
#include "server/base_data.h"
#include "store/address_book.h"
#include "store/goods_dictionary.h"
#include "store/settings.h"

namespace orvane::app::ui {
class FormKeys;
}

namespace orvane::entry::ui {

class KeyActions;
class SuggestionPopup;

struct FormViewServices {
  platform::Prompter& prompter;
  const store::AppSettings& settings;
  const store::GoodsDictionary& dictionary;
  const server::BaseDataStore& baseData;
  // Where "导出Excel表头" gets its workbook (empty: the spreadsheet layer's own factory) and
  // the home whose DATA_TEMP takes the header workbook when there is no desktop folder (empty:
  // the current directory).
  print::WorkbookFactory workbooks = {};
  std::string home = {};
  // The address book whose contacts the name and telephone boxes suggest (null: none).
  store::AddressBook* contacts = nullptr;
};

class ConsignmentFormView : public QWidget {
  Q_OBJECT
 public:
  ConsignmentFormView(ConsignmentForm& form, FormViewServices services, QWidget* parent = nullptr);

  ConsignmentForm& form() { return form_; }
  QWidget* box(FieldId id) const { return boxes_[indexOf(id)]; }
  QString boxText(FieldId id) const;
  void setBoxText(FieldId id, const QString& text);
  // The label action or button with this caption (nullptr when there is none).
  QAbstractButton* button(const QString& caption) const;
  QAbstractButton* lockButton(Lock lock) const { return locks_[static_cast<std::size_t>(lock)]; }
  QLabel* titleLabel() const { return title_; }
  QLabel* indicatorLabel() const { return indicator_; }
  QComboBox* payWayBox() const { return payWay_; }
  QStackedWidget* panels() const { return panels_; }
  SuggestionPopup* destinationPopup() const { return destinationPopup_; }
  SuggestionPopup* goodsPopup() const { return goodsPopup_; }
  // The contact pop-up of RNAME, RPHONE, SNAME or SPHONE (null for other fields or without an
  // address book).
  SuggestionPopup* contactPopup(FieldId id) const;

  // Hands what the boxes show to the model and redraws the title, indicator and locks (for
  // texts set from outside the keyboard, as the screenshots do).
  void takeBoxes();

  // The form's commands (also the page's).
  bool save();
  // Asks first; nothing for a new record.
  void deleteShown();
  void newRecord();
  void loadRecord(std::int32_t id);
  // Server mode: shows a pre-record fetched from the server with its goods lines and pieces.
  void showServerRecord(const store::ShipmentRecord& record, std::vector<store::GoodsLine> goods,
                        std::vector<store::PieceWeight> pieces);
  void copyAll();
  void pasteAll();

  // "导出Excel表头": the blank header workbook of the import on the desktop (or in DATA_TEMP),
  // then "文件保存在:" and its path, or the workbook layer's reason.
  void exportHeader();
  // Where the header workbook goes (see FormViewServices).
  void setHeaderExport(print::WorkbookFactory factory, std::string home);

  // The label actions.
  void openGoodsDialog();
  void openPiecesDialog();
  void openCollectDialog();
  void chooseKind();

  // For the screenshots: the three dialogs with some rows, each saved as <dir>/<name>.png.
  void saveDialogPictures(const QString& dir);

  // A reading of the scale the page opened for the weight box: while a new record is shown, a
  // weight above 0 becomes WEIGHT ("%.3f" of the kilograms); 0 shows "0" once until a weight
  // arrives. Ignored for a stored record, whose weight only the clerk changes.
  void showScaleReading(int grams);

 signals:
  void recordChanged(const orvane::store::ShipmentRecord& record);
  void recordRemoved(std::int32_t id);
  // What the page's flags depend on (a record shown, a copy taken) may have changed.
  void stateChanged();
  // The weight box got the focus while a new record is shown: the page opens the scale.
  void weightBoxEntered();
  // The title was clicked: the page opens the scan station.
  void titleClicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build();
  QWidget* makeBox(FieldId id);
  QAbstractButton* makeAction(const QString& caption, std::function<void()> action, bool enabled = true);
  QWidget* labelFor(FieldId id);
  void pull();
  void apply(const FormUpdate& update);
  void refreshPicks();
  void refreshMarks();
  void focusField(FieldId id);
  void promptInto(FieldId id);
  void suggestDestinations(const QString& text);
  void suggestGoods(const QString& text);
  void attachContactPopup(FieldId id, bool receiver, bool byPhone);
  void suggestContacts(SuggestionPopup* popup, const QString& text, bool byPhone);
  void pickContact(int index, bool receiver);

  ConsignmentForm& form_;
  FormViewServices services_;
  std::array<QWidget*, kFieldCount> boxes_{};
  std::array<QAbstractButton*, kLockCount> locks_{};
  std::map<QString, QAbstractButton*> buttons_;
  QLabel* title_ = nullptr;
  QLabel* indicator_ = nullptr;
  QComboBox* itemType_ = nullptr;
  QComboBox* language_ = nullptr;
  QComboBox* payWay_ = nullptr;
  QCheckBox* marked_ = nullptr;
  QCheckBox* fixedGoods_ = nullptr;
  QStackedWidget* panels_ = nullptr;
  app::ui::FormKeys* keys_ = nullptr;
  KeyActions* actions_ = nullptr;
  SuggestionPopup* destinationPopup_ = nullptr;
  SuggestionPopup* goodsPopup_ = nullptr;
  std::vector<server::Destination> destinations_;
  std::vector<store::GoodsDictionary::Entry> goodsEntries_;
  std::map<FieldId, SuggestionPopup*> contactPopups_;
  // The contacts the open contact pop-up lists (one pop-up shows at a time).
  std::vector<store::ContactRecord> contacts_;
  scale::ReadingDisplay scaleDisplay_{true};
};

}  // namespace orvane::entry::ui
