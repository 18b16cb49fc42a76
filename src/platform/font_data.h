#pragma once
// The bytes of the barcode fonts, written into a source file at build time by
// tools/make_code39_fonts.py (the same run that writes <build>/fonts/*.ttf).
#include <string_view>

namespace orvane::platform {

// The carried file named `fileName` ("Code39.ttf"); empty when the program carries none so named.
std::string_view carriedFontFile(std::string_view fileName);

}  // namespace orvane::platform
