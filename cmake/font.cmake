# The bundled stand-in face: Anton from the pinned npm package, unwrapped from
# WOFF to TrueType on the build machine, its Latin Extended subset merged into
# its Latin one (the Polish letters among them), and compiled in as bytes
# (target bundled_face, header assets/bundled_face.h).
set(BUNDLED_FACE_PACKAGE ${PROJECT_SOURCE_DIR}/node_modules/@fontsource/anton)
set(BUNDLED_FACE_WOFF ${BUNDLED_FACE_PACKAGE}/files/anton-latin-400-normal.woff)
set(BUNDLED_FACE_EXT_WOFF ${BUNDLED_FACE_PACKAGE}/files/anton-latin-ext-400-normal.woff)
# Digests of the WOFF files above in @fontsource/anton 5.3.0.
set(BUNDLED_FACE_SHA256 8b71c21962cd08b95fc2186386b121d853de5f7e02db382ed329c5a80a04c4d1)
set(BUNDLED_FACE_EXT_SHA256 66fbc3002a97cc7aef970ac6ecd0293d620fa3954971c8a8edd683fbd72bf903)
set(BUNDLED_FACE_TTF ${CMAKE_BINARY_DIR}/generated/anton.ttf)
set(WOFF_TO_TTF ${PROJECT_SOURCE_DIR}/tools/woff-to-ttf.mjs)

# node runs on the build machine, also when cross-compiling.
find_program(NODE_EXECUTABLE NAMES node nodejs REQUIRED NO_CMAKE_FIND_ROOT_PATH)

if(NOT EXISTS ${BUNDLED_FACE_WOFF})
  message(FATAL_ERROR "The bundled font package is missing: run `npm ci` in ${PROJECT_SOURCE_DIR} first")
endif()

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
add_custom_command(OUTPUT ${BUNDLED_FACE_TTF}
  COMMAND ${NODE_EXECUTABLE} ${WOFF_TO_TTF} ${BUNDLED_FACE_WOFF} ${BUNDLED_FACE_TTF} ${BUNDLED_FACE_SHA256}
          ${BUNDLED_FACE_EXT_WOFF} ${BUNDLED_FACE_EXT_SHA256}
  DEPENDS ${BUNDLED_FACE_WOFF} ${BUNDLED_FACE_EXT_WOFF} ${WOFF_TO_TTF}
  COMMENT "Converting the bundled face to TrueType" VERBATIM)
add_bytes(bundled_face ${BUNDLED_FACE_TTF})

add_custom_target(bundled_face_header DEPENDS ${ASSETS_GENERATED_DIR}/assets/bundled_face.h)
add_library(bundled_face INTERFACE)
target_include_directories(bundled_face INTERFACE ${ASSETS_GENERATED_DIR})
add_dependencies(bundled_face bundled_face_header)
