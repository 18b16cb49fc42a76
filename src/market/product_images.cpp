// Product pictures of marketplace orders: fetched once per product, decoded from PNG or JPEG
// and kept as PNG files named after the product identifier.
//
// A file name comes from the platform, so it is taken only when it is a plain name: no path
// separators, no "..", no control bytes. A picture is written to a temporary file and renamed
// into place only once it decoded and encoded whole, so a broken download never leaves a file
// that later runs would take for a picture.
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <jpeglib.h>
#include <png.h>
#include <system_error>

#include "market/market_orders.h"
#include "util/file_io.h"
#include "util/http_shared.h"

namespace orvane::market {

namespace {

struct Picture {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int channels = 0;  // 3 RGB or 4 RGBA
  std::vector<unsigned char> pixels;
};

bool decodePng(std::string_view data, Picture& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return false;
  image.format = PNG_FORMAT_RGBA;
  const std::size_t size = PNG_IMAGE_SIZE(image);
  // A picture larger than this is no product thumbnail.
  if (size == 0 || size > (256u << 20)) {
    png_image_free(&image);
    return false;
  }
  out.pixels.resize(size);
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  out.width = image.width;
  out.height = image.height;
  out.channels = 4;
  return true;
}

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void jpegFail(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  std::longjmp(error->jump, 1);
}

void jpegQuiet(j_common_ptr, int) {}

// No object with a destructor lives in this frame between setjmp and the calls that may jump
// back to it; `out` belongs to the caller and stays valid.
bool decodeJpeg(std::string_view data, Picture& out) {
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegFail;
  error.manager.emit_message = jpegQuiet;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  const std::size_t row = static_cast<std::size_t>(info.output_width) * 3;
  const std::size_t size = row * info.output_height;
  if (size == 0 || size > (256u << 20) || info.output_components != 3) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  out.pixels.resize(size);
  while (info.output_scanline < info.output_height) {
    unsigned char* line = out.pixels.data() + row * info.output_scanline;
    jpeg_read_scanlines(&info, &line, 1);
  }
  jpeg_finish_decompress(&info);
  out.width = info.output_width;
  out.height = info.output_height;
  out.channels = 3;
  jpeg_destroy_decompress(&info);
  return true;
}

bool encodePng(const Picture& picture, std::string& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = picture.width;
  image.height = picture.height;
  image.format = picture.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(image, size, 0, picture.pixels.data(), 0, nullptr) || size == 0) return false;
  out.resize(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, picture.pixels.data(), 0, nullptr)) return false;
  out.resize(size);
  return true;
}

}  // namespace

bool plainFileName(std::string_view name) {
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\') return false;
  }
  return true;
}

bool pictureToPng(std::string_view data, std::string& png) {
  Picture picture;
  const bool decoded = data.starts_with("\x89PNG") ? decodePng(data, picture)
                       : data.starts_with("\xFF\xD8") ? decodeJpeg(data, picture)
                                                       : false;
  return decoded && encodePng(picture, png);
}

int downloadProductImages(const std::vector<ProductImage>& images, const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  int written = 0;
  util::SharedHttpRequest http;
  for (const ProductImage& image : images) {
    if (!plainFileName(image.productId)) continue;
    util::ParsedUrl url;
    if (util::parseUrl(image.url, url) != 2) continue;
    const std::string path = util::homeFile(folder, image.productId + ".png");
    if (std::filesystem::exists(path, error)) continue;
    if (!http.setup()) break;
    util::HttpRequest& request = http.prepare(url.host, url.port, url.path, std::nullopt, url.useTls);
    request.sendTimeoutMs = 60000;
    request.receiveTimeoutMs = 180000;
    request.connectTimeoutS = 20;
    const int n = http.execute();
    if (n < 100 || request.status != 200) continue;
    std::string png;
    if (!pictureToPng(http.body(), png)) continue;
    if (util::replaceFile(path, png)) ++written;
  }
  return written;
}

}  // namespace orvane::market
