#pragma once
// The Code 39 barcode fonts the waybill templates name: generated at build time, carried in the
// program, and installed per user (the user's font folder, seen by fontconfig and by the office
// the program starts).
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

struct BarcodeFont {
  std::string fileName;  // "Code39.ttf"
  std::string family;    // "3 of 9 Barcode"
  std::string_view bytes;  // the TrueType file carried in the program
};

// The four fonts, in the order they are installed.
const std::vector<BarcodeFont>& barcodeFonts();

// The folder fonts are installed into: $XDG_DATA_HOME/fonts, else ~/.local/share/fonts.
std::string userFontDirectory();

struct FontState {
  std::string family;
  bool installed = false;  // fontconfig finds the family
  std::string file;        // the file fontconfig gives for it ("" when not installed)
};
// What fontconfig finds for each of the four families (a fresh look, not a cached one).
std::vector<FontState> checkBarcodeFonts();

// Installs every font whose file is missing from userFontDirectory(), by writing a temporary
// file and renaming it into place (so fontconfig sees the folder change), then refreshes
// fontconfig's cache of that folder. Returns how many were installed; `error` gets the first
// failure (the others are still tried).
int installBarcodeFonts(std::string& error);
// The same, with the paths of the files it installed added to `installed`.
int installBarcodeFonts(std::string& error, std::vector<std::string>& installed);

}  // namespace orvane::platform
