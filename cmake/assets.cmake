# Pictures and the bundled face are compiled into the programs as headers
# generated into ${ASSETS_GENERATED_DIR}/assets/.
set(ASSETS_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed.cmake)

# add_picture(symbol file width height [PACKED_2X packed]): a 24-bit
# uncompressed BMP, checked; with PACKED_2X, the same picture at twice the
# size, packed (screens/packed_picture.h), checked as well.
function(add_picture symbol file width height)
  cmake_parse_arguments(PARSE_ARGV 4 arg "" "PACKED_2X" "")
  set(out ${ASSETS_GENERATED_DIR}/assets/${symbol}.h)
  file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
  set(packed_args "")
  set(comment "${shown}")
  if(arg_PACKED_2X)
    file(RELATIVE_PATH shown_2x ${PROJECT_SOURCE_DIR} ${arg_PACKED_2X})
    set(packed_args -DPACKED_2X=${arg_PACKED_2X} -DSOURCE_2X=${shown_2x})
    string(APPEND comment " and ${shown_2x}")
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DKIND=picture -DINPUT=${file} -DSOURCE=${shown} -DOUTPUT=${out}
            -DSYMBOL=${symbol} -DWIDTH=${width} -DHEIGHT=${height} ${packed_args} -P ${EMBED_SCRIPT}
    DEPENDS ${file} ${arg_PACKED_2X} ${EMBED_SCRIPT}
    COMMENT "Checking and embedding ${comment}" VERBATIM)
  set_property(GLOBAL APPEND PROPERTY ASSET_HEADERS ${out})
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
