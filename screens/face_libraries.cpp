// FreeType and fontconfig, loaded at their first call rather than with the
// program: the first frame, which the build drew, needs neither, and the two
// with the libraries they bring took longer to map and relocate before main
// than the rest of the program's start. Each function here has the library's
// own signature and forwards to it; where the library cannot be loaded, it
// answers as the library does when it fails, and the bundled face or the
// message for a face that cannot open follows.
#include "screens/face_libraries.h"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

void* freetype() {
    static void* library = dlopen("libfreetype.so.6", RTLD_NOW | RTLD_LOCAL);
    return library;
}

void* fontconfig() {
    static void* library = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
    return library;
}

template <typename Function>
Function* find(void* library, const char* name) {
    return library ? reinterpret_cast<Function*>(dlsym(library, name)) : nullptr;
}

}  // namespace

void screens::open_fontconfig() { fontconfig(); }

// Each forwards its arguments to the library's function of the same name, or
// gives fallback where there is none.
#define FORWARD(library, name, fallback, ...)                                 \
    static auto* const real = find<decltype(name)>(library(), #name);         \
    if (!real) return fallback;                                               \
    return real(__VA_ARGS__)

extern "C" {

// ---------------------------------------------------------------- FreeType

FT_Error FT_Init_FreeType(FT_Library* alibrary) { FORWARD(freetype, FT_Init_FreeType, FT_Err_Cannot_Open_Resource, alibrary); }
FT_Error FT_Done_FreeType(FT_Library library) { FORWARD(freetype, FT_Done_FreeType, FT_Err_Invalid_Library_Handle, library); }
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
void FT_Set_Transform(FT_Face face, FT_Matrix* matrix, FT_Vector* delta) {
    static auto* const real = find<decltype(FT_Set_Transform)>(freetype(), "FT_Set_Transform");
    if (real) real(face, matrix, delta);
}

// ---------------------------------------------------------------- fontconfig

FcConfig* FcInitLoadConfigAndFonts() { FORWARD(fontconfig, FcInitLoadConfigAndFonts, nullptr); }
void FcConfigDestroy(FcConfig* config) {
    static auto* const real = find<decltype(FcConfigDestroy)>(fontconfig(), "FcConfigDestroy");
    if (real) real(config);
}
FcBool FcConfigSubstitute(FcConfig* config, FcPattern* p, FcMatchKind kind) {
    FORWARD(fontconfig, FcConfigSubstitute, FcFalse, config, p, kind);
}
void FcDefaultSubstitute(FcPattern* pattern) {
    static auto* const real = find<decltype(FcDefaultSubstitute)>(fontconfig(), "FcDefaultSubstitute");
    if (real) real(pattern);
}
FcPattern* FcFontMatch(FcConfig* config, FcPattern* p, FcResult* result) {
    FORWARD(fontconfig, FcFontMatch, nullptr, config, p, result);
}
FcPattern* FcPatternCreate() { FORWARD(fontconfig, FcPatternCreate, nullptr); }
void FcPatternDestroy(FcPattern* p) {
    static auto* const real = find<decltype(FcPatternDestroy)>(fontconfig(), "FcPatternDestroy");
    if (real) real(p);
}
FcBool FcPatternAddString(FcPattern* p, const char* object, const FcChar8* s) {
    FORWARD(fontconfig, FcPatternAddString, FcFalse, p, object, s);
}
FcResult FcPatternGetString(const FcPattern* p, const char* object, int n, FcChar8** s) {
    FORWARD(fontconfig, FcPatternGetString, FcResultNoMatch, p, object, n, s);
}
FcResult FcPatternGetInteger(const FcPattern* p, const char* object, int n, int* i) {
    FORWARD(fontconfig, FcPatternGetInteger, FcResultNoMatch, p, object, n, i);
}
int FcStrCmpIgnoreCase(const FcChar8* s1, const FcChar8* s2) { FORWARD(fontconfig, FcStrCmpIgnoreCase, 1, s1, s2); }
FcBool FcPatternAddBool(FcPattern* p, const char* object, FcBool b) { FORWARD(fontconfig, FcPatternAddBool, FcFalse, p, object, b); }
FcBool FcPatternAddCharSet(FcPattern* p, const char* object, const FcCharSet* c) {
    FORWARD(fontconfig, FcPatternAddCharSet, FcFalse, p, object, c);
}
FcResult FcPatternGetCharSet(const FcPattern* p, const char* object, int n, FcCharSet** c) {
    FORWARD(fontconfig, FcPatternGetCharSet, FcResultNoMatch, p, object, n, c);
}
FcCharSet* FcCharSetCreate() { FORWARD(fontconfig, FcCharSetCreate, nullptr); }
void FcCharSetDestroy(FcCharSet* fcs) {
    static auto* const real = find<decltype(FcCharSetDestroy)>(fontconfig(), "FcCharSetDestroy");
    if (real) real(fcs);
}
FcBool FcCharSetAddChar(FcCharSet* fcs, FcChar32 ucs4) { FORWARD(fontconfig, FcCharSetAddChar, FcFalse, fcs, ucs4); }
FcBool FcCharSetHasChar(const FcCharSet* fcs, FcChar32 ucs4) { FORWARD(fontconfig, FcCharSetHasChar, FcFalse, fcs, ucs4); }

}  // extern "C"
