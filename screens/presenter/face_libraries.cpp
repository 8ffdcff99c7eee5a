// FreeType and fontconfig, loaded at their first call rather than with the
// program: the first frame, which the build drew, needs neither, and the two
// with the libraries they bring took longer to map and relocate before main
// than the rest of the program's start. Each function here has the library's
// own signature and forwards to it; where the library cannot be loaded, it
// answers as the library does when it fails, and the bundled face or the
// message for a face that cannot open follows.
#include "screens/presenter/face_libraries.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "screens/posix/run_time_library.h"

namespace {

// Lists the FreeType functions the program calls. Each X(name) is expanded twice: once to declare
// a pointer field and once to build a lookup entry. The table struct and the names passed to
// load_library therefore always match. A new function needs a name added here and a forwarder
// below.
#define TOVIK_FREETYPE_FUNCTIONS(X)                                                                            \
    X(FT_Init_FreeType) X(FT_Done_FreeType) X(FT_New_Face) X(FT_New_Memory_Face) X(FT_Done_Face)              \
    X(FT_Set_Pixel_Sizes) X(FT_Get_Char_Index) X(FT_Load_Glyph) X(FT_Render_Glyph) X(FT_Get_Kerning)          \
    X(FT_Set_Transform)

// The same list for fontconfig, expanded in the same two places.
#define TOVIK_FONTCONFIG_FUNCTIONS(X)                                                                          \
    X(FcInitLoadConfigAndFonts) X(FcConfigDestroy) X(FcConfigSubstitute) X(FcDefaultSubstitute) X(FcFontMatch) \
    X(FcPatternCreate) X(FcPatternDestroy) X(FcPatternAddString) X(FcPatternGetString) X(FcPatternGetInteger) \
    X(FcStrCmpIgnoreCase) X(FcPatternAddBool) X(FcPatternAddCharSet) X(FcPatternGetCharSet) X(FcCharSetCreate) \
    X(FcCharSetDestroy) X(FcCharSetAddChar) X(FcCharSetHasChar)

// Declares a field typed as the address of the header's own prototype, so each call through it is
// checked against the library's real signature. It stays null unless loading succeeds.
#define TOVIK_POINTER(name) decltype(&::name) name = nullptr;
// Pairs the symbol's name with the field of that name in `table`, so it only compiles where a
// variable called `table` is in scope, as inside the lambdas below.
#define TOVIK_ENTRY(name) {#name, table.name},

// One pointer per function in the list above, filled in when the library loads.
struct FreeType {
    TOVIK_FREETYPE_FUNCTIONS(TOVIK_POINTER)
};

struct Fontconfig {
    TOVIK_FONTCONFIG_FUNCTIONS(TOVIK_POINTER)
};

// Each library's table once, or nullptr without it.
const FreeType* freetype() {
    // A function-local static is initialised once, even with several threads. A failed load is
    // remembered as nullptr too, so a missing library is looked for only on the first call and
    // every later call returns at once.
    static const FreeType* const loaded = []() -> const FreeType* {
        // Static, so the pointer returned from the lambda stays valid for the rest of the program.
        static FreeType table;
        // Only a load that reports `loaded` yields the table. Otherwise every forwarder takes its
        // fallback.
        return screens::load_library("libfreetype.so.6", {TOVIK_FREETYPE_FUNCTIONS(TOVIK_ENTRY)}).loaded ? &table
                                                                                                           : nullptr;
    }();
    return loaded;
}

const Fontconfig* fontconfig() {
    static const Fontconfig* const loaded = []() -> const Fontconfig* {
        static Fontconfig table;
        return screens::load_library("libfontconfig.so.1", {TOVIK_FONTCONFIG_FUNCTIONS(TOVIK_ENTRY)}).loaded
                   ? &table
                   : nullptr;
    }();
    return loaded;
}

#undef TOVIK_ENTRY
#undef TOVIK_POINTER

}  // namespace

// Called only for its side effect: loading fontconfig, or finding it absent, in the calling
// process.
void screens::open_fontconfig() { fontconfig(); }

// Each forwards its arguments to the library's function of the same name, or
// gives fallback where there is none.
#define FORWARD(library, name, fallback, ...)                                 \
    const auto* const loaded = library();                                     \
    if (!loaded) return fallback;                                             \
    return loaded->name(__VA_ARGS__)

extern "C" {

// ---------------------------------------------------------------- FreeType

FT_Error FT_Init_FreeType(FT_Library* alibrary) { FORWARD(freetype, FT_Init_FreeType, FT_Err_Cannot_Open_Resource, alibrary); }
// These definitions carry the libraries' own C names, so the program's calls land here. The call
// inside goes through the table's pointer, not the name, so it does not recurse. Every FT_Error
// fallback is a nonzero code, which callers testing `!= 0` treat as failure.
FT_Error FT_Done_FreeType(FT_Library library) { FORWARD(freetype, FT_Done_FreeType, FT_Err_Invalid_Library_Handle, library); }
// Failing here leaves `*aface` as the caller set it. Typeface::Impl starts it at nullptr and
// checks the error before using it.
FT_Error FT_New_Face(FT_Library library, const char* filepathname, FT_Long face_index, FT_Face* aface) {
    FORWARD(freetype, FT_New_Face, FT_Err_Invalid_Library_Handle, library, filepathname, face_index, aface);
}
FT_Error FT_New_Memory_Face(FT_Library library, const FT_Byte* file_base, FT_Long file_size, FT_Long face_index,
                            FT_Face* aface) {
    FORWARD(freetype, FT_New_Memory_Face, FT_Err_Invalid_Library_Handle, library, file_base, file_size, face_index, aface);
}
FT_Error FT_Done_Face(FT_Face face) { FORWARD(freetype, FT_Done_Face, FT_Err_Invalid_Face_Handle, face); }
FT_Error FT_Set_Pixel_Sizes(FT_Face face, FT_UInt pixel_width, FT_UInt pixel_height) {
    FORWARD(freetype, FT_Set_Pixel_Sizes, FT_Err_Invalid_Face_Handle, face, pixel_width, pixel_height);
}
// Glyph index 0 is FreeType's "no glyph". Without the library, every character goes unplaced in
// the own face and is sent to the fallbacks or the box.
FT_UInt FT_Get_Char_Index(FT_Face face, FT_ULong charcode) { FORWARD(freetype, FT_Get_Char_Index, 0u, face, charcode); }
FT_Error FT_Load_Glyph(FT_Face face, FT_UInt glyph_index, FT_Int32 load_flags) {
    FORWARD(freetype, FT_Load_Glyph, FT_Err_Invalid_Face_Handle, face, glyph_index, load_flags);
}
FT_Error FT_Render_Glyph(FT_GlyphSlot slot, FT_Render_Mode render_mode) {
    FORWARD(freetype, FT_Render_Glyph, FT_Err_Invalid_Slot_Handle, slot, render_mode);
}
FT_Error FT_Get_Kerning(FT_Face face, FT_UInt left_glyph, FT_UInt right_glyph, FT_UInt kern_mode, FT_Vector* akerning) {
    FORWARD(freetype, FT_Get_Kerning, FT_Err_Invalid_Face_Handle, face, left_glyph, right_glyph, kern_mode, akerning);
}
// The function returns void, so FORWARD, which returns a value, cannot be used. Without the
// library the call does nothing.
void FT_Set_Transform(FT_Face face, FT_Matrix* matrix, FT_Vector* delta) {
    if (const auto* loaded = freetype()) loaded->FT_Set_Transform(face, matrix, delta);
}

// ---------------------------------------------------------------- fontconfig

FcConfig* FcInitLoadConfigAndFonts() { FORWARD(fontconfig, FcInitLoadConfigAndFonts, nullptr); }
// A void call like FT_Set_Transform: it does nothing when fontconfig is absent.
void FcConfigDestroy(FcConfig* config) {
    if (const auto* loaded = fontconfig()) loaded->FcConfigDestroy(config);
}
FcBool FcConfigSubstitute(FcConfig* config, FcPattern* p, FcMatchKind kind) {
    FORWARD(fontconfig, FcConfigSubstitute, FcFalse, config, p, kind);
}
void FcDefaultSubstitute(FcPattern* pattern) {
    if (const auto* loaded = fontconfig()) loaded->FcDefaultSubstitute(pattern);
}
// A null match means no face was found. Callers then go on with the bundled face.
FcPattern* FcFontMatch(FcConfig* config, FcPattern* p, FcResult* result) {
    FORWARD(fontconfig, FcFontMatch, nullptr, config, p, result);
}
FcPattern* FcPatternCreate() { FORWARD(fontconfig, FcPatternCreate, nullptr); }
void FcPatternDestroy(FcPattern* p) {
    if (const auto* loaded = fontconfig()) loaded->FcPatternDestroy(p);
}
FcBool FcPatternAddString(FcPattern* p, const char* object, const FcChar8* s) {
    FORWARD(fontconfig, FcPatternAddString, FcFalse, p, object, s);
}
FcResult FcPatternGetString(const FcPattern* p, const char* object, int n, FcChar8** s) {
    // FcResultNoMatch matches what the library answers for an absent property, so callers'
    // existing no-match paths run.
    FORWARD(fontconfig, FcPatternGetString, FcResultNoMatch, p, object, n, s);
}
FcResult FcPatternGetInteger(const FcPattern* p, const char* object, int n, int* i) {
    FORWARD(fontconfig, FcPatternGetInteger, FcResultNoMatch, p, object, n, i);
}
// Any nonzero answer means "different", so no two strings compare equal without the library.
int FcStrCmpIgnoreCase(const FcChar8* s1, const FcChar8* s2) { FORWARD(fontconfig, FcStrCmpIgnoreCase, 1, s1, s2); }
FcBool FcPatternAddBool(FcPattern* p, const char* object, FcBool b) { FORWARD(fontconfig, FcPatternAddBool, FcFalse, p, object, b); }
FcBool FcPatternAddCharSet(FcPattern* p, const char* object, const FcCharSet* c) {
    FORWARD(fontconfig, FcPatternAddCharSet, FcFalse, p, object, c);
}
FcResult FcPatternGetCharSet(const FcPattern* p, const char* object, int n, FcCharSet** c) {
    FORWARD(fontconfig, FcPatternGetCharSet, FcResultNoMatch, p, object, n, c);
}
// A null set makes the following FcCharSetAddChar and FcPatternAddCharSet calls take their FcFalse
// fallbacks here too.
FcCharSet* FcCharSetCreate() { FORWARD(fontconfig, FcCharSetCreate, nullptr); }
void FcCharSetDestroy(FcCharSet* fcs) {
    if (const auto* loaded = fontconfig()) loaded->FcCharSetDestroy(fcs);
}
FcBool FcCharSetAddChar(FcCharSet* fcs, FcChar32 ucs4) { FORWARD(fontconfig, FcCharSetAddChar, FcFalse, fcs, ucs4); }
// FcFalse reports that the set lacks the character, the same answer as for a character not in it.
FcBool FcCharSetHasChar(const FcCharSet* fcs, FcChar32 ucs4) { FORWARD(fontconfig, FcCharSetHasChar, FcFalse, fcs, ucs4); }

}  // extern "C"
