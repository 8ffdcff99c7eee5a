// Draws a program's start screen with the bundled face, at 100% and 200%,
// in every shipped language, packs each, checks that it unpacks to the same
// pixels, and writes the C++ source that gives the program these frames
// (screens/start_frame.h).
//   draw_start_frames PROGRAM OUTPUT.cpp
#include <cstdio>
#include <fstream>
#include <string>

#include "screens/language.h"
#include "screens/packed_picture.h"
#include "screens/presenter/present.h"
#include "screens/start_frame.h"
#include "tools/all_programs.h"

namespace {

// Frames are drawn at 96 and 192 DPI, the 100% and 200% scales.
constexpr int dpis[] = {96, 192};

// Prints with the tool's prefix and returns 1, so main can return it as its exit status.
int fail(const std::string& message) {
    std::fprintf(stderr, "draw_start_frames: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace screens;
    if (argc != 3) return fail("usage: draw_start_frames PROGRAM OUTPUT.cpp");
    const Program* program = nullptr;
    // If two programs shared a name, the last match would win.
    for (const Program* p : testing::all_programs())
        if (p->name == argv[1]) program = p;
    if (!program) return fail(std::string("no program ") + argv[1]);
    const ScreenSpec& start = *program->find_screen(program->flow.start_screen);

    std::unique_ptr<Typeface> face = Typeface::open_bundled();
    std::string source = "// Drawn by tools/draw_start_frames from " + std::string(program->name) +
                         "'s declarations and the bundled face.\n#include \"screens/start_frame.h\"\n\nnamespace {\n";
    std::string table;
    // One frame for each language and DPI pair, in this nested order, so two languages give four
    // frames and four table rows.
    for (std::string_view language : shipped_languages())
    for (int dpi : dpis) {
        // Set before the state is built and presented, so this frame is drawn in this language.
        set_language(language);
        ScreenState state(start);
        state.scale = Scale{dpi};
        Canvas drawn;
        present(state, *face, drawn);
        std::vector<std::uint8_t> packed = pack(drawn);
        StartFrame frame{start.name, dpi, drawn.width, drawn.height, packed, language};
        Canvas back(drawn.width, drawn.height);
        // Any frame that does not unpack to the same pixels stops the tool before the output file
        // is opened.
        if (!unpack(frame, back) || back.pixels != drawn.pixels)
            return fail("the " + std::to_string(dpi) + " dpi frame does not unpack to what was drawn");
        std::string name = "frame_" + std::string(language) + "_" + std::to_string(dpi);
        source += "const std::uint8_t " + name + "[] = {";
        // Bytes are comma-separated, 24 to a line: the first byte follows a newline, and index 24
        // begins the second line.
        for (std::size_t i = 0; i < packed.size(); ++i)
            source += (i == 0 ? "\n" : i % 24 ? "," : ",\n") + std::to_string(packed[i]);
        source += "};\n";
        // Each row follows StartFrame's field order: screen name, DPI, width, height, byte array,
        // language.
        table += "    {\"" + std::string(start.name) + "\", " + std::to_string(dpi) + ", " + std::to_string(drawn.width) +
                 ", " + std::to_string(drawn.height) + ", " + name + ", \"" + std::string(language) + "\"},\n";
    }
    source += "constexpr screens::StartFrame frames[] = {\n" + table + "};\n}  // namespace\n\n" +
              "std::span<const screens::StartFrame> screens::start_frames() { return frames; }\n";
    // Binary mode writes the newlines as they are, without CRLF translation on Windows.
    std::ofstream out(argv[2], std::ios::binary);
    out << source;
    out.close();
    // Closing first flushes the file, so a failed write shows in the stream's state.
    if (!out) return fail(std::string("cannot write ") + argv[2]);
    return 0;
}
