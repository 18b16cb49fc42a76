/*
 * A modal editor for the scale settings with a live test area. The constructor fills the controls
 * from the application's current settings. Every action turns the controls back into ScaleSettings
 * through settingsOf over current_, so invalid text falls back to the last saved value, and
 * current_ changes only after a successful save. The test buttons open and close a ScaleLink on
 * the application's reader, and its readings pass through display_ into the weight box.
 */
#include "scale/ui/scale_settings_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/application.h"
#include "scale/ui/scale_link.h"

namespace orvane::scale::ui {

namespace {

QString q(const char* utf8) { return QString::fromUtf8(utf8); }
QString q(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

ScaleSettingsDialog::ScaleSettingsDialog(app::Application& app, platform::Prompter& prompter, QWidget* parent,
                                         const std::string& devDir)
    : QDialog(parent),
      app_(app),
      prompter_(prompter),
      current_(app.scaleSettings()),
      link_(new ScaleLink(app.scaleReader(), this)),
      enabled_(new QCheckBox(q("使用电子秤称重"), this)),
      port_(new QComboBox(this)),
      baud_(new QLineEdit(this)),
      dataBits_(new QLineEdit(this)),
      parity_(new QComboBox(this)),
      stop_(new QComboBox(this)),
      type_(new QComboBox(this)),
      continuous_(new QRadioButton(q("连续"), this)),
      stable_(new QRadioButton(q("稳定/按按键"), this)),
      length_(new QLineEdit(this)),
      start_(new QLineEdit(this)),
      weight_(new QLineEdit(this)),
      sync_(new QPushButton(q("同步称重"), this)),
      once_(new QPushButton(q("获取读数"), this)),
      save_(new QPushButton(q("保存设定"), this)),
      exit_(new QPushButton(q("结束退出"), this)) {
  setWindowTitle(q("本机电子磅秤参数设定"));
  // The port list is built once. ports_ must stay the list the combo box holds, because positions
  // are translated through it on every read and write.
  ports_ = portEntries(serialAdapters(devDir), current_.device);
  for (const std::string& p : ports_) port_->addItem(q(p));
  for (const char* p : {"N-无校验", "O-奇校验", "E-偶校验", "M-标记校验"}) parity_->addItem(q(p));
  for (const char* s : {"1", "1.5", "2"}) stop_->addItem(q(s));
  for (int t = 0; t < kScaleTypeCount; ++t) type_->addItem(QString::fromStdU16String(std::u16string(scaleTypeName(t))));
  auto* modes = new QButtonGroup(this);
  modes->addButton(continuous_, 0);
  modes->addButton(stable_, 1);
  // Four characters is the longest entry parseStartChar accepts, for example "0x0D".
  start_->setMaxLength(4);
  weight_->setReadOnly(true);
  weight_->setAlignment(Qt::AlignRight);
  QFont big = weight_->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 2);
  weight_->setFont(big);
  // Without auto-default, no button becomes the default when it gets focus, so Enter in a field
  // neither saves nor exits.
  for (QPushButton* b : {sync_, once_, save_, exit_}) b->setAutoDefault(false);

  auto* grid = new QGridLayout;
  int row = 0;
  grid->addWidget(enabled_, row++, 0, 1, 3);
  auto line = [&](const char* label, QWidget* w, const char* unit) {
    grid->addWidget(new QLabel(q(label), this), row, 0);
    grid->addWidget(w, row, 1);
    if (*unit) grid->addWidget(new QLabel(q(unit), this), row, 2);
    ++row;
  };
  line("端口", port_, "");
  line("波特率", baud_, "bps");
  line("数据位", dataBits_, "");
  line("校验", parity_, "");
  line("停止位", stop_, "");
  line("电子秤类型", type_, "");
  auto* modeLine = new QHBoxLayout;
  modeLine->addWidget(continuous_);
  modeLine->addWidget(stable_);
  modeLine->addStretch(1);
  grid->addWidget(new QLabel(q("传送方式"), this), row, 0);
  grid->addLayout(modeLine, row++, 1, 1, 2);
  line("数据长度", length_, "字节");
  line("开始字符", start_, "控制码0xNN");

  auto* test = new QGroupBox(q("测试"), this);
  auto* testLayout = new QGridLayout(test);
  testLayout->addWidget(weight_, 0, 0, 1, 2);
  testLayout->addWidget(new QLabel(q("公斤"), test), 0, 2);
  testLayout->addWidget(sync_, 1, 0);
  testLayout->addWidget(once_, 1, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(save_);
  buttons->addWidget(exit_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(test);
  layout->addLayout(buttons);

  // activated fires only when the user makes a choice, not on setCurrentIndex, so the showSettings
  // call inside typeChosen does not trigger it again.
  connect(type_, &QComboBox::activated, this, &ScaleSettingsDialog::typeChosen);
  connect(save_, &QPushButton::clicked, this, &ScaleSettingsDialog::save);
  connect(once_, &QPushButton::clicked, this, &ScaleSettingsDialog::readOnce);
  connect(sync_, &QPushButton::clicked, this, &ScaleSettingsDialog::toggleContinuous);
  connect(exit_, &QPushButton::clicked, this, &QDialog::accept);
  connect(link_, &ScaleLink::reading, this, &ScaleSettingsDialog::showReading);
  showSettings(current_);
}

ScaleSettingsDialog::~ScaleSettingsDialog() { link_->close(); }

SettingsEntries ScaleSettingsDialog::entries() const {
  SettingsEntries e;
  e.enabled = enabled_->isChecked();
  e.portPosition = port_->currentIndex();
  e.baud = baud_->text().toStdU16String();
  e.dataBits = dataBits_->text().toStdU16String();
  e.dataLength = length_->text().toStdU16String();
  e.startChar = start_->text().toStdU16String();
  e.parity = parity_->currentIndex();
  e.stopBits = stop_->currentIndex();
  e.scaleType = type_->currentIndex();
  e.transferMode = stable_->isChecked() ? 1 : 0;
  return e;
}

void ScaleSettingsDialog::showSettings(const ScaleSettings& settings) {
  const SettingsEntries e = entriesOf(settings, ports_);
  enabled_->setChecked(e.enabled);
  // A position of -1 leaves the combo box with nothing selected; an unknown scale type shows the
  // same way.
  port_->setCurrentIndex(e.portPosition);
  baud_->setText(QString::fromStdU16String(e.baud));
  dataBits_->setText(QString::fromStdU16String(e.dataBits));
  length_->setText(QString::fromStdU16String(e.dataLength));
  start_->setText(QString::fromStdU16String(e.startChar));
  parity_->setCurrentIndex(e.parity);
  stop_->setCurrentIndex(e.stopBits);
  type_->setCurrentIndex(e.scaleType);
  (e.transferMode == 1 ? stable_ : continuous_)->setChecked(true);
}

void ScaleSettingsDialog::typeChosen(int type) {
  // The presets change some controls; what the clerk typed into the others stays.
  ScaleSettings s = settingsOf(entries(), current_, ports_);
  chooseScaleType(s, type);
  // A preset that names COM1 means COM1, not the adapter chosen before.
  if (type == kPolledTypeEsc || type == kPolledTypeStx || type == kStxFrameType) {
    // Position 0 of the port list is COM1. Clearing the device makes portPosition fall back to
    // portIndex.
    s.portIndex = 0;
    s.device.clear();
  }
  showSettings(s);
}

bool ScaleSettingsDialog::save() {
  ScaleSettings s = settingsOf(entries(), current_, ports_);
  // saveScaleSettings applies the save rules to s in place, so the dialog then shows what was
  // stored: a typed length of 40 comes back as 30.
  if (saveScaleSettings(app_.programDirectory(), s) != 1) {
    prompter_.warning(kSettingsNotSavedText, "");
    return false;
  }
  // current_ is updated only after the file is written; on failure the controls keep what the
  // clerk typed.
  current_ = s;
  app_.applyScaleSettings(s);
  showSettings(s);
  prompter_.info(kSettingsSavedText, "");
  return true;
}

bool ScaleSettingsDialog::readOnce() {
  // The link is opened again on each click. In transfer mode 1 the port closes itself after one
  // reading, so each click takes one reading. Returns whether the port opened.
  display_.reset();
  return link_->open();
}

void ScaleSettingsDialog::toggleContinuous() {
  // The button's own text holds the on/off state of continuous reading.
  if (sync_->text() == q("同步称重")) {
    display_.reset();
    link_->open();
    sync_->setText(q("停止同步"));
  } else {
    link_->close();
    sync_->setText(q("同步称重"));
  }
}

void ScaleSettingsDialog::showReading(int grams) {
  // When display_.show gives no text, the box keeps its last value.
  if (const auto text = display_.show(grams)) weight_->setText(q(*text));
}

void ScaleSettingsDialog::done(int result) {
  // done runs for accept, reject and the end of exec, so the port is released when the dialog
  // closes, not only when it is destroyed. close does nothing once this link no longer owns the
  // port, so the destructor's second call changes nothing.
  link_->close();
  QDialog::done(result);
}

}  // namespace orvane::scale::ui
