// The picture maker of the print runs that draws with print/barcode.h. Kept apart from
// print_values.cpp so that only a program that installs it links the barcode generators.
#include "print/barcode.h"
#include "print/print_values.h"

namespace orvane::print {

PictureMaker barcodePictureMaker() {
  PictureMaker maker;
  maker.code128 = [](std::string_view text, const BarcodeStyle& style) { return code128Picture(text, style); };
  maker.codabar = [](std::string_view text, const BarcodeStyle& style) { return codabarPicture(text, style); };
  maker.qr = [](std::string_view bytes) { return qrPicture(bytes); };
  maker.save = [](const Bitmap& bitmap, const std::string& path) { return writeBmp(bitmap, path); };
  return maker;
}

}  // namespace orvane::print
