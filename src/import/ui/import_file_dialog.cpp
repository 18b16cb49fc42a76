/*
 * Turns a list of import formats into an open-file dialog and maps the clerk's pick back to one of
 * those formats. chooseImportFile builds the type entries and the default suffix with the
 * import_choice helpers. It shows them through the injected chooser or through
 * showImportFileDialog. It then asks chosenImportFormat to match the picked entry's index and the
 * file's path to a format index.
 */
#include "import/ui/import_file_dialog.h"

#include <QFile>
#include <QFileDialog>

#include "import/import_choice.h"

namespace orvane::import::ui {

std::optional<ImportFileChoice> showImportFileDialog(QWidget* parent, const QStringList& filters,
                                                     const QString& defaultSuffix) {
  QFileDialog dialog(parent, QStringLiteral("打开"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilters(filters);
  // Without a selected entry the dialog would open on whatever filter it chooses by default; the
  // first entry is the first format.
  if (!filters.isEmpty()) dialog.selectNameFilter(filters.front());
  dialog.setDefaultSuffix(defaultSuffix);
  // A cancelled dialog and an accepted one with no file both give nothing.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // indexOf gives -1 when the selected filter text is not among `filters`; chosenImportFormat then
  // judges the path alone.
  return ImportFileChoice{dialog.selectedFiles().front(), static_cast<int>(filters.indexOf(dialog.selectedNameFilter()))};
}

std::optional<ChosenImport> chooseImportFile(const std::vector<ImportFormat>& formats, QWidget* parent,
                                             const ImportFileChooser& chooser) {
  if (formats.empty()) return std::nullopt;
  QStringList filters;
  for (const std::u16string& f : importFileFilters(formats)) filters << QString::fromStdU16String(f);
  const QString suffix = QString::fromStdU16String(importDefaultSuffix(formats));
  // An empty std::function tests false, so the default argument falls through to the platform
  // dialog.
  const std::optional<ImportFileChoice> choice =
      chooser ? chooser(parent, filters, suffix) : showImportFileDialog(parent, filters, suffix);
  // An injected chooser may return an empty path; that counts as a cancel.
  if (!choice || choice->path.isEmpty()) return std::nullopt;
  const std::optional<std::size_t> format =
      chosenImportFormat(formats, choice->filterIndex, choice->path.toStdU16String());
  if (!format) return std::nullopt;
  // encodeName converts the Qt path to the file system's 8-bit encoding, which is the form
  // ChosenImport carries.
  return ChosenImport{QFile::encodeName(choice->path).toStdString(), formats[*format]};
}

}  // namespace orvane::import::ui
