// Pictures: made, and read and written as PNG.
#include "bench/xprobe.h"

#include <png.h>

#include <cstdio>

namespace xprobe {

Image Image::filled(int width, int height, std::uint32_t rgb) {
    Image image;
    image.width = width;
    image.height = height;
    // The size is computed in std::size_t so that width times height cannot overflow int, and
    // every pixel starts as the same 0xRRGGBB value.
    image.pixels.assign(static_cast<std::size_t>(width) * height, rgb);
    return image;
}

bool read_png(const std::string& path, Image& image, std::string& error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        error = png.message;
        return false;
    }
    // The format is set after begin_read so that libpng converts any stored format to packed 8-bit
    // RGB, three bytes a pixel, and PNG_IMAGE_SIZE sizes the buffer for that format.
    png.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
        error = png.message;
        png_image_free(&png);
        return false;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    // Three bytes are packed into 0xRRGGBB: for example, bytes 0xFF, 0x80, 0x00 give 0xFF8000.
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = std::uint32_t{rgb[i * 3]} << 16 | std::uint32_t{rgb[i * 3 + 1]} << 8 | rgb[i * 3 + 2];
    return true;
}

bool write_png(const std::string& path, const Image& image) {
    // Unpacks each 0xRRGGBB pixel into three bytes and ignores the top byte; a row stride of 0
    // below means rows are packed, width times 3 bytes each.
    std::vector<png_byte> rgb(image.pixels.size() * 3);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        rgb[i * 3] = (image.pixels[i] >> 16) & 0xFF;
        rgb[i * 3 + 1] = (image.pixels[i] >> 8) & 0xFF;
        rgb[i * 3 + 2] = image.pixels[i] & 0xFF;
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

}  // namespace xprobe
