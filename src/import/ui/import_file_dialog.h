#pragma once
// The open-file step of the import command: the platform's dialog for an existing file with
// one type entry per import format (import_choice.h makes the entries and judges the choice).
// The dialog is injectable, so tests and the picture tour choose a file without one.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "import/import_config.h"

namespace orvane::import::ui {

// What the clerk picked: the file and the type entry (0-based) it was picked under.
struct ImportFileChoice {
  QString path;
  int filterIndex = -1;
};
// Shows a dialog over `parent` with the type entries `filters` (the first selected) and the
// default suffix; nothing when the clerk cancelled.
using ImportFileChooser = std::function<std::optional<ImportFileChoice>(QWidget* parent, const QStringList& filters,
                                                                        const QString& defaultSuffix)>;

// The platform's open-file dialog ("打开", existing files only).
std::optional<ImportFileChoice> showImportFileDialog(QWidget* parent, const QStringList& filters,
                                                     const QString& defaultSuffix);

struct ChosenImport {
  std::string path;  // in the file system's encoding
  ImportFormat format;
};
// Offers `formats` through `chooser` (the platform dialog when empty). Nothing when the clerk
// cancelled, or when the file's extension is not that of the format of the entry picked.
std::optional<ChosenImport> chooseImportFile(const std::vector<ImportFormat>& formats, QWidget* parent,
                                             const ImportFileChooser& chooser = {});

}  // namespace orvane::import::ui
