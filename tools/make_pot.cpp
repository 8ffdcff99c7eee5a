// Writes the translators' template from the declarations: every text of
// every screen (captions, labels, the hints set later) and the failure box's
// own words, each with its context "Screen.Element" and the programs that
// show it. po/toviks-adventure.pot is its output; a test holds the two alike.
//   make_pot OUTPUT.pot
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "screens/launch.h"
#include "screens/screen_state.h"
#include "tools/all_programs.h"

namespace {

struct Entry {
    std::string context, english, programs;
    bool c_format = false;
};

void add(std::vector<Entry>& entries, std::string context, std::string_view english, std::string_view program,
         bool c_format = false) {
    if (english.empty()) return;
    for (Entry& e : entries)
        if (e.context == context && e.english == english) {
            if (e.programs.find(program) == std::string::npos) e.programs += ", " + std::string(program);
            return;
        }
    entries.push_back({std::move(context), std::string(english), std::string(program), c_format});
}

std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') out += "\\n";
        else out += c;
    }
    return out + '"';
}

}  // namespace

int main(int argc, char** argv) {
    using namespace screens;
    if (argc != 2) {
        std::fputs("usage: make_pot OUTPUT.pot\n", stderr);
        return 1;
    }
    std::vector<Entry> entries;
    for (const Program* program : testing::all_programs()) {
        for (const ScreenSpec* screen : program->screens)
            for (const ElementSpec& e : screen->elements)
                if (e.kind == ElementKind::button || e.kind == ElementKind::label)
                    add(entries, text_context(*screen, e), e.text, program->name);
        for (const Binding& b : program->flow.bindings)
            for (const Action& a : b.actions)
                if (a.kind == ActionKind::set_text)
                    add(entries, std::string(b.screen) + "." + std::string(a.element), a.text, program->name);
    }
    // The failure box is every program's.
    add(entries, "FailureBox.Command1", "OK", "every program");
    add(entries, std::string(failure_context), failure_format, "every program", true);
    for (std::string_view reason : failure_reasons) add(entries, std::string(failure_context), reason, "every program");

    std::string out =
        "# The texts of Tovik's Adventure's screens, for translators.\n"
        "# Made by tools/make_pot from the declarations: do not edit by hand.\n"
        "# Each context is the screen and the element that shows the text.\n"
        "msgid \"\"\n"
        "msgstr \"\"\n"
        "\"Project-Id-Version: toviks-adventure 1.00\\n\"\n"
        "\"Language: \\n\"\n"
        "\"MIME-Version: 1.0\\n\"\n"
        "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
        "\"Content-Transfer-Encoding: 8bit\\n\"\n";
    for (const Entry& e : entries) {
        out += "\n#. " + e.programs + "\n";
        if (e.c_format) out += "#, c-format\n";
        out += "msgctxt " + quoted(e.context) + "\nmsgid " + quoted(e.english) + "\nmsgstr \"\"\n";
    }
    std::ofstream file(argv[1], std::ios::binary);
    file << out;
    file.close();
    if (!file) {
        std::fprintf(stderr, "make_pot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
