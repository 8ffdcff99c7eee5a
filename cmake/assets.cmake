# Pictures and the bundled face are compiled into the programs as headers
# generated into ${ASSETS_GENERATED_DIR}/assets/.
set(ASSETS_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed.cmake)

# add_picture(symbol file width height): a 24-bit uncompressed BMP, checked.
function(add_picture symbol file width height)
  set(out ${ASSETS_GENERATED_DIR}/assets/${symbol}.h)
  file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DKIND=picture -DINPUT=${file} -DSOURCE=${shown} -DOUTPUT=${out}
            -DSYMBOL=${symbol} -DWIDTH=${width} -DHEIGHT=${height} -P ${EMBED_SCRIPT}
    DEPENDS ${file} ${EMBED_SCRIPT}
    COMMENT "Checking and embedding ${shown}" VERBATIM)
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
