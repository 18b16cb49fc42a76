// The services print runs take from the barcode and printer code. Kept apart from
// print_values.cpp so that only a program that installs them links that code.
#include "print/barcode.h"
#include "print/print_values.h"
#include "print/printers.h"

namespace orvane::print {

PictureMaker barcodePictureMaker() {
  PictureMaker maker;
  maker.code128 = [](std::string_view text, const BarcodeStyle& style) { return code128Picture(text, style); };
  maker.codabar = [](std::string_view text, const BarcodeStyle& style) { return codabarPicture(text, style); };
  maker.qr = [](std::string_view bytes) { return qrPicture(bytes); };
  maker.save = [](const Bitmap& bitmap, const std::string& path) { return writeBmp(bitmap, path); };
  return maker;
}

void installPrintServices() {
  setPictureMaker(barcodePictureMaker());
  setQueueSelector([](const PrinterChoice& printers, DocumentKind kind, const std::string& templateName) {
    return printers.selectPrinterFor(kind, templateName);
  });
}

}  // namespace orvane::print
