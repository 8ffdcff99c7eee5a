// The fontconfig look-ups, each in a child process (see child_query.h).
#include "screens/presenter/system_fonts.h"

#include <fontconfig/fontconfig.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "screens/presenter/child_query.h"
#include "screens/presenter/face_libraries.h"

namespace screens {

namespace {

// fontconfig may have no cache to read and scan every font; in the
// background, that may take its time, but not for ever.
constexpr std::chrono::milliseconds look_up_limit = std::chrono::seconds(30);

// FaceFiles through a pipe: path and index, each ended by a NUL, which no
// path holds; an empty path is no face.
void put_face(std::string& out, const std::optional<FaceFile>& file) {
    if (file) out += file->path + '\0' + std::to_string(file->index) + '\0';
    else out += std::string(2, '\0');
}

std::vector<std::optional<FaceFile>> read_faces(std::string_view in) {
    std::vector<std::optional<FaceFile>> faces;
    while (!in.empty()) {
        std::size_t path_end = in.find('\0');
        std::size_t index_end = path_end == std::string_view::npos ? path_end : in.find('\0', path_end + 1);
        if (index_end == std::string_view::npos) return {};
        std::string_view path = in.substr(0, path_end), index = in.substr(path_end + 1, index_end - path_end - 1);
        if (path.empty()) faces.emplace_back();
        else faces.push_back(FaceFile{std::string(path), std::atoi(std::string(index).c_str())});
        in.remove_prefix(index_end + 1);
    }
    return faces;
}

// The best face fontconfig has for a pattern, if it satisfies has (it
// always answers with some face). Runs in the child.
template <class Has>
std::optional<FaceFile> best_face(FcConfig* config, FcPattern* wanted, Has has) {
    if (!FcConfigSubstitute(config, wanted, FcMatchPattern)) return std::nullopt;
    FcDefaultSubstitute(wanted);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, wanted, &result);
    if (!match) return std::nullopt;
    std::optional<FaceFile> found;
    FcChar8* path = nullptr;
    if (has(match) && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
        found = FaceFile{reinterpret_cast<const char*>(path)};
        FcPatternGetInteger(match, FC_INDEX, 0, &found->index);
    }
    FcPatternDestroy(match);
    return found;
}

// Asks the system's whole font configuration, so faces are found wherever it
// puts them, in a child: fontconfig crashes in its own failure handling when
// an allocation fails (parsing its files, or in a substitution whose table
// of family names could not be made), and a child's crash is no loss.
std::optional<std::string> ask_fontconfig(const std::function<std::string(FcConfig*)>& question) {
    open_fontconfig();
    return ask_in_child(
        [&] {
            FcConfig* config = FcInitLoadConfigAndFonts();
            if (!config) throw std::runtime_error("no font configuration");
            std::string answer = question(config);
            FcConfigDestroy(config);
            return answer;
        },
        look_up_limit);
}

}  // namespace

std::optional<FaceFile> system_impact() {
    std::optional<std::string> answer = ask_fontconfig([](FcConfig* config) {
        std::string out;
        FcPattern* wanted = FcPatternCreate();
        if (!wanted || !FcPatternAddString(wanted, FC_FAMILY, reinterpret_cast<const FcChar8*>("Impact")))
            throw std::runtime_error("no pattern");
        put_face(out, best_face(config, wanted, [](FcPattern* match) {
                     FcChar8* name = nullptr;
                     for (int n = 0; FcPatternGetString(match, FC_FAMILY, n, &name) == FcResultMatch; ++n)
                         if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>("Impact")) == 0) return true;
                     return false;
                 }));
        FcPatternDestroy(wanted);
        return out;
    });
    std::vector<std::optional<FaceFile>> faces = read_faces(answer.value_or(""));
    return faces.size() == 1 ? faces[0] : std::nullopt;
}

std::vector<std::optional<FaceFile>> system_fallbacks(std::u32string_view missing) {
    std::optional<std::string> answer = ask_fontconfig([&](FcConfig* config) {
        std::string out;
        for (char32_t c : missing) {
            FcPattern* wanted = FcPatternCreate();
            FcCharSet* set = FcCharSetCreate();
            if (!wanted || !set || !FcCharSetAddChar(set, c) || !FcPatternAddCharSet(wanted, FC_CHARSET, set) ||
                !FcPatternAddBool(wanted, FC_OUTLINE, FcTrue))
                throw std::runtime_error("no pattern");
            FcCharSetDestroy(set);
            put_face(out, best_face(config, wanted, [&](FcPattern* match) {
                         FcCharSet* has = nullptr;
                         return FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch &&
                                FcCharSetHasChar(has, c);
                     }));
            FcPatternDestroy(wanted);
        }
        return out;
    });
    std::vector<std::optional<FaceFile>> faces = read_faces(answer.value_or(""));
    if (faces.size() != missing.size()) faces.assign(missing.size(), std::nullopt);
    return faces;
}

}  // namespace screens
