#pragma once
// The decisions behind the import command's file dialog, without the dialog: the type list
// it offers (one entry per import format, in list order) and which format a chosen file
// belongs to. The window's dialog is a thin shell over these, so the rules are tested here.
//
// Also the record every imported row starts from when the entry form is there: its express
// kind, sender fields, department and place of departure as the clerk sees them now.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entry/fields.h"
#include "import/import_config.h"
#include "import/importer.h"
#include "server/base_data.h"

namespace orvane::import {

// One entry of the dialog's type list: "显示名 (*.csv)". A spreadsheet format (extension
// "xls") lists both workbook kinds, "显示名 (*.xls *.xlsx)", since the native readers take
// either. A text equal to an earlier entry's gets the entry's 1-based position added
// ("名称 [3] (*.csv)"), so that the entry the clerk picks is known by its text alone.
std::vector<std::u16string> importFileFilters(const std::vector<ImportFormat>& formats);

// The default extension of the dialog: the first format's ("" for none).
std::u16string importDefaultSuffix(const std::vector<ImportFormat>& formats);

// Whether `path` has a name the format takes: its last three characters, ASCII case ignored,
// equal the format's extension; a format of extension "xls" takes a path ending in "xlsx" as
// well.
bool importPathFits(const ImportFormat& format, std::u16string_view path);

// The format for the type entry the clerk picked (0-based, as importFileFilters listed it)
// and the chosen path: nullopt when the entry is not in the list or the path does not fit
// its format (the command then does nothing).
std::optional<std::size_t> chosenImportFormat(const std::vector<ImportFormat>& formats, int filterIndex,
                                              std::u16string_view path);

// The template of an import started beside the entry form. `form` holds the texts the form
// shows: EMSKIND when it is a known kind (else the reference data's first kind), the sender
// fields, DEPART and the place of departure (folded and cut at a whole character to their
// record fields, as a save stores them), DATE `today`, and the form's destination as
// `formDestination`.
ImportTemplate templateFromForm(const entry::FormValues& form, const server::BaseData& data,
                                const entry::LocalDate& today);

}  // namespace orvane::import
