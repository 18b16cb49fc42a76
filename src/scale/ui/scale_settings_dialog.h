#pragma once
// The scale settings dialog "本机电子磅秤参数设定" (command 32823 of the main window): every
// value of balanceset.ini, the save rules, and a test group that reads the scale with the
// settings in force ("获取读数" one reading, "同步称重" / "停止同步" continuous). The port
// closes when the dialog closes.
#include <QDialog>
#include <string>
#include <vector>

#include "platform/prompter.h"
#include "scale/scale_settings.h"
#include "scale/settings_form.h"
#include "scale/weighing.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace orvane::app {
class Application;
}

namespace orvane::scale::ui {

class ScaleLink;

inline constexpr char kSettingsSavedText[] = "设置已经保存。";
inline constexpr char kSettingsNotSavedText[] = "文件打开错误，设置未能保存。";

class ScaleSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  // `devDir`: where the serial adapters are looked for.
  ScaleSettingsDialog(app::Application& app, platform::Prompter& prompter, QWidget* parent = nullptr,
                      const std::string& devDir = "/dev");
  ~ScaleSettingsDialog() override;

  // "保存设定": the entries with the save rules applied are written to balanceset.ini, shown,
  // and taken by the application (and its reader). False when the file cannot be written.
  bool save();
  // "获取读数": opens the port once (a transfer mode 1 scale closes after one frame).
  bool readOnce();
  // "同步称重" / "停止同步".
  void toggleContinuous();

  QCheckBox* enabledBox() const { return enabled_; }
  QComboBox* portList() const { return port_; }
  QLineEdit* baudField() const { return baud_; }
  QLineEdit* dataBitsField() const { return dataBits_; }
  QComboBox* parityList() const { return parity_; }
  QComboBox* stopBitsList() const { return stop_; }
  QComboBox* typeList() const { return type_; }
  QRadioButton* continuousButton() const { return continuous_; }
  QRadioButton* stableButton() const { return stable_; }
  QLineEdit* dataLengthField() const { return length_; }
  QLineEdit* startCharField() const { return start_; }
  QLineEdit* weightDisplay() const { return weight_; }
  QPushButton* continuousReadButton() const { return sync_; }
  QPushButton* readOnceButton() const { return once_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* exitButton() const { return exit_; }
  ScaleLink* link() const { return link_; }

 protected:
  void done(int result) override;

 private:
  SettingsEntries entries() const;
  void showSettings(const ScaleSettings& settings);
  void typeChosen(int type);
  void showReading(int grams);

  app::Application& app_;
  platform::Prompter& prompter_;
  std::vector<std::string> ports_;
  ScaleSettings current_;
  ReadingDisplay display_;
  ScaleLink* link_;
  QCheckBox* enabled_;
  QComboBox* port_;
  QLineEdit* baud_;
  QLineEdit* dataBits_;
  QComboBox* parity_;
  QComboBox* stop_;
  QComboBox* type_;
  QRadioButton* continuous_;
  QRadioButton* stable_;
  QLineEdit* length_;
  QLineEdit* start_;
  QLineEdit* weight_;
  QPushButton* sync_;
  QPushButton* once_;
  QPushButton* save_;
  QPushButton* exit_;
};

}  // namespace orvane::scale::ui
