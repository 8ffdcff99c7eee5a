// The faces the system's font configuration names, asked of fontconfig in a
// child process (see child_query.h): the host's Impact for the typeface
// (font.h), and the fallbacks for characters it lacks (system_fallbacks).
#pragma once

#include <optional>

#include "screens/presenter/font.h"

namespace screens {

// Impact under one of its family names, if the system has it.
std::optional<FaceFile> system_impact();

}  // namespace screens
