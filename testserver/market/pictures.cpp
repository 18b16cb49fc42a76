// Product pictures of the marketplace double: small images made in memory, their colours taken
// from the product identifier so that every product looks different.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <png.h>
#include <vector>

#include "testserver/market/catalogue.h"

namespace orvane::testserver::market {
namespace {

// Both encoders assume a square picture of this side with three bytes per pixel, so every row
// starts `kSide * 3` bytes after the previous one.
constexpr int kSide = 48;

// Derives one base colour from the product identifier and paints a 48 by 48 RGB pattern around it.
// For product 5 the seed is 5, which gives r = 185, g = 505 % 256 = 249 and b = 1055 % 256 = 31.
std::vector<unsigned char> pixels(std::int64_t productId) {
    const unsigned seed = static_cast<unsigned>(productId % 1000003);
    const int r = static_cast<int>(seed * 37 % 256), g = static_cast<int>(seed * 101 % 256),
              b = static_cast<int>(seed * 211 % 256);
    std::vector<unsigned char> rgb(static_cast<std::size_t>(kSide * kSide * 3));
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            unsigned char* p = &rgb[static_cast<std::size_t>((y * kSide + x) * 3)];
            // Diagonal bands eight pixels wide switch the red channel between r and its
            // complement. For x = 3, y = 6 the band is 9 / 8 = 1, which is odd, so red is 255 - r.
            // Green climbs with x and blue with y, both wrapping modulo 256.
            const bool stripe = ((x + y) / 8) % 2 == 0;
            p[0] = static_cast<unsigned char>(stripe ? r : 255 - r);
            p[1] = static_cast<unsigned char>((g + x * 4) % 256);
            p[2] = static_cast<unsigned char>((b + y * 4) % 256);
        }
    return rgb;
}

// The libpng write callback appends each chunk to the std::string that pngPicture registered as
// the I/O pointer.
void pngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}
// The output is a string in memory, so flushing has nothing to do.
void pngFlush(png_structp) {}

// `manager` must stay the first member: jpegFail casts `info->err`, which points at it, back to
// the enclosing JpegError to reach `jump`.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Replaces libjpeg's default error exit with a jump back to the setjmp in jpegPicture, which then
// cleans up and returns an empty string.
void jpegFail(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    std::longjmp(error->jump, 1);
}

}  // namespace

// Returns the PNG bytes, or an empty string if libpng cannot create its structures or reports an
// error.
std::string pngPicture(std::int64_t productId) {
    std::vector<unsigned char> rgb = pixels(productId);
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return {};
    png_infop info = png_create_info_struct(png);
    // libpng long-jumps here on any later error. Both structures are then destroyed and the
    // partial output is dropped.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Each call hands libpng one row, starting at y * 48 * 3 in the pixel buffer.
    for (int y = 0; y < kSide; ++y) png_write_row(png, &rgb[static_cast<std::size_t>(y * kSide * 3)]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string jpegPicture(std::int64_t productId) {
    std::vector<unsigned char> rgb = pixels(productId);
    // Both structures start zeroed, because the error path below can run before
    // jpeg_create_compress has filled them in.
    jpeg_compress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFail;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Armed before any libjpeg call. On failure the compressor is destroyed and the memory buffer
    // (null if none was allocated yet) is freed, and an empty string comes back.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&info);
    // libjpeg allocates `buffer` itself and sets `size` as it writes. The caller owns the buffer
    // and frees it with std::free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = kSide;
    info.image_height = kSide;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // Quality 85, with TRUE forcing quantisation values into baseline range.
    jpeg_set_quality(&info, 85, TRUE);
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, so the loop feeds the 48 rows one at a time in
    // order.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &rgb[static_cast<std::size_t>(info.next_scanline * kSide * 3)];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // The bytes are copied into the string before the libjpeg buffer is freed.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

}  // namespace orvane::testserver::market
