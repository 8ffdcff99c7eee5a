// FreeType and fontconfig are opened at their first call (face_libraries.cpp).
#pragma once

namespace screens {

// Opens fontconfig here and now, if it is not yet: a child forked to ask it
// must find it loaded, not load it itself, since another thread may hold the
// dynamic loader's lock at the fork (dl_iterate_phdr takes one that fork
// does not reset), and the child would wait on it for ever.
void open_fontconfig();

}  // namespace screens
