# Pictures and the bundled face are compiled into the programs as headers
# generated into ${ASSETS_GENERATED_DIR}/assets/.
set(ASSETS_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed.cmake)

# add_picture(symbol file width height PACKED packed [PACKED_2X packed_2x]): a
# 24-bit uncompressed BMP, checked, and the same pixels packed
# (screens/packed_picture.h), which the programs carry; the packed file is
# checked here and held to the BMP pixel for pixel by compiling
# assets/<symbol>_check.cpp (see add_picture_checks). With PACKED_2X, the same
# picture at twice the size, packed, checked as well. The BMP's bytes go to
# assets/<symbol>_bmp.h, for the tests.
function(add_picture symbol file width height)
  cmake_parse_arguments(PARSE_ARGV 4 arg "" "PACKED;PACKED_2X" "")
  if(NOT arg_PACKED)
    message(FATAL_ERROR "add_picture(${symbol}): PACKED is missing")
  endif()
  set(dir ${ASSETS_GENERATED_DIR}/assets)
  set(out ${dir}/${symbol}.h)
  set(check ${dir}/${symbol}_check.cpp)
  file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
  file(RELATIVE_PATH shown_packed ${PROJECT_SOURCE_DIR} ${arg_PACKED})
  set(packed_args -DPACKED=${arg_PACKED} -DSOURCE_PACKED=${shown_packed})
  set(comment "${shown} and ${shown_packed}")
  if(arg_PACKED_2X)
    file(RELATIVE_PATH shown_2x ${PROJECT_SOURCE_DIR} ${arg_PACKED_2X})
    list(APPEND packed_args -DPACKED_2X=${arg_PACKED_2X} -DSOURCE_2X=${shown_2x})
    string(APPEND comment " and ${shown_2x}")
  endif()
  add_custom_command(OUTPUT ${out} ${dir}/${symbol}_bmp.h ${check}
    COMMAND ${CMAKE_COMMAND} -DKIND=picture -DINPUT=${file} -DSOURCE=${shown} -DOUTPUT=${out}
            -DBMP_OUTPUT=${dir}/${symbol}_bmp.h -DCHECK_OUTPUT=${check}
            -DSYMBOL=${symbol} -DWIDTH=${width} -DHEIGHT=${height} ${packed_args} -P ${EMBED_SCRIPT}
    DEPENDS ${file} ${arg_PACKED} ${arg_PACKED_2X} ${EMBED_SCRIPT}
    COMMENT "Checking and embedding ${comment}" VERBATIM)
  set_property(GLOBAL APPEND PROPERTY ASSET_HEADERS ${out} ${dir}/${symbol}_bmp.h)
  set_property(GLOBAL APPEND PROPERTY ASSET_CHECKS ${check})
endfunction()

# The constant expressions that unpack a whole picture take more steps than
# Clang allows by default.
set(ASSET_CHECK_OPTIONS "")
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(ASSET_CHECK_OPTIONS -fconstexpr-steps=100000000)
endif()

# add_picture_checks(target): compiles every picture's check into an object
# library of that name, which stops the build where a packed picture is not
# its BMP.
function(add_picture_checks target)
  get_property(checks GLOBAL PROPERTY ASSET_CHECKS)
  add_library(${target} OBJECT ${checks})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${ASSET_CHECK_OPTIONS})
endfunction()

# add_bytes(symbol file): any file as a byte array.
function(add_bytes symbol file)
  set(out ${ASSETS_GENERATED_DIR}/assets/${symbol}.h)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DKIND=bytes -DINPUT=${file} -DOUTPUT=${out} -DSYMBOL=${symbol} -P ${EMBED_SCRIPT}
    DEPENDS ${file} ${EMBED_SCRIPT}
    COMMENT "Embedding ${file}" VERBATIM)
  set_property(GLOBAL APPEND PROPERTY ASSET_HEADERS ${out})
endfunction()
