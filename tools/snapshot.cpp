// Renders screens of the five programs to PNG files without a display, as
// they look when first shown.
//   snapshot [--scale F] [--language L] OUTDIR                 every screen of every program
//   snapshot [--scale F] [--language L] OUTDIR PROGRAM SCREEN  one screen
// --scale draws them for a display of that scale (1.5 is 150%, 144 dots per inch);
// --language in one of the shipped languages (fr, de, es, it, pt_BR, pl; en is
// the default).
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "screens/language.h"
#include "screens/presenter/present.h"
#include "tools/all_programs.h"

namespace {

// Writes the canvas as an 8-bit RGB PNG, one row at a time. Each pixel holds red in bits 16 to 23,
// green in 8 to 15 and blue in 0 to 7, so 0x336699 becomes the bytes 0x33, 0x66, 0x99. On any
// failure it closes the file and returns false.
bool write_png(const std::filesystem::path& path, const screens::Canvas& canvas) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(file);
        return false;
    }
    // When libpng meets a write error it jumps back here, so the structs are freed and the file
    // closed before reporting failure.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, canvas.width, canvas.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // One row buffer of three bytes per pixel is reused for every row.
    std::vector<png_byte> row(static_cast<std::size_t>(canvas.width) * 3);
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            screens::Pixel p = canvas.at(x, y);
            row[x * 3] = (p >> 16) & 0xFF;
            row[x * 3 + 1] = (p >> 8) & 0xFF;
            row[x * 3 + 2] = p & 0xFF;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may fail to flush at close, so that result decides success.
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    screens::Scale scale;
    // Options are taken in flag-and-value pairs while at least two arguments remain. Shifting argv
    // by two leaves OUTDIR in argv[1], and a repeated option overrides the earlier one.
    while (argc >= 3 && (std::string(argv[1]) == "--scale" || std::string(argv[1]) == "--language")) {
        if (std::string(argv[1]) == "--scale") {
            char* end = nullptr;
            double factor = std::strtod(argv[2], &end);
            // Rejects an empty number, trailing text such as "1.5x", and factors outside 0.5 to 4.
            if (end == argv[2] || *end || factor < 0.5 || factor > 4) {
                std::fprintf(stderr, "snapshot: --scale takes a factor from 0.5 to 4, such as 1.5\n");
                return 2;
            }
            scale = screens::Scale::of(factor);
        } else {
            screens::set_language(argv[2]);
            // The language counts as accepted only if current_language then reads back equal to
            // the argument.
            if (screens::current_language() != argv[2]) {
                std::fprintf(stderr, "snapshot: --language takes one of en, fr, de, es, it, pt_BR, pl\n");
                return 2;
            }
        }
        argc -= 2;
        argv += 2;
    }
    // Exit code 2 marks usage errors and 1 marks write failures.
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: snapshot [--scale F] [--language L] OUTDIR [PROGRAM SCREEN]\n");
        return 2;
    }
    std::filesystem::path out = argv[1];
    std::error_code error;
    // A directory that cannot be made is not reported here; the first failed write reports it
    // instead.
    std::filesystem::create_directories(out, error);
    auto face = screens::Typeface::open();
    int written = 0;
    for (const screens::Program* program : screens::testing::all_programs()) {
        if (argc == 4 && program->name != argv[2]) continue;
        for (const screens::ScreenSpec* screen : program->screens) {
            if (argc == 4 && screen->name != argv[3]) continue;
            // Each screen gets a fresh state, so it is drawn as when first shown, at the chosen
            // scale.
            screens::ScreenState state(*screen);
            state.scale = scale;
            screens::Canvas canvas;
            screens::present(state, *face, canvas);
            auto path = out / (std::string(program->name) + "-" + std::string(screen->name) + ".png");
            if (!write_png(path, canvas)) {
                std::fprintf(stderr, "snapshot: cannot write %s\n", path.c_str());
                return 1;
            }
            std::printf("%s\n", path.c_str());
            ++written;
        }
    }
    // A PROGRAM or SCREEN that matched nothing leaves written at zero.
    if (written == 0) {
        std::fprintf(stderr, "snapshot: no such program or screen\n");
        return 2;
    }
    return 0;
}
