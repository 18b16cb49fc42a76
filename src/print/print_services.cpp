// The pictures print runs make by default: libzint symbols saved as BMP files.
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
