// The labels of the postal service double: real PDF pages drawn with cairo, one per number.
#include <cairo-pdf.h>
#include <cairo.h>

#include "testserver/postal/postal_service.h"

namespace orvane::testserver {

namespace {

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string postalLabelPdf(const std::vector<std::string>& numbers) {
    std::string out;
    // 100 mm x 100 mm, the size of a 4x4 inch label roll's page near enough.
    constexpr double kSide = 283.0;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendBytes, &out, kSide, kSide);
    cairo_t* cr = cairo_create(surface);
    for (const std::string& number : numbers) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 2);
        cairo_rectangle(cr, 10, 10, kSide - 20, kSide - 20);
        cairo_stroke(cr);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, 14);
        cairo_move_to(cr, 24, 44);
        cairo_show_text(cr, "POSTAL E-PACKET");
        cairo_set_font_size(cr, 20);
        cairo_move_to(cr, 24, 150);
        cairo_show_text(cr, number.c_str());
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!ok) out.clear();
    return out;
}

}  // namespace orvane::testserver
