# Turns files into C++ at build time. -DKIND=picture checks that INPUT is a
# 24-bit uncompressed BMP of the expected size, and PACKED the same picture
# packed (screens/packed_picture.h); OUTPUT declares a screens::Picture with the
# packed pixels, BMP_OUTPUT the BMP's bytes (for the build's check and the
# tests; the programs carry no BMP) and CHECK_OUTPUT a source file that stops
# its compilation unless the packed pixels unpack to exactly the BMP's. With
# -DPACKED_2X= it also checks that file as the picture's packed pixels at twice
# the size and gives them to the picture. -DKIND=bytes declares a plain byte
# array. The three outputs of a picture go in one folder.
#   cmake -DKIND=picture -DINPUT=... -DOUTPUT=... -DBMP_OUTPUT=... -DCHECK_OUTPUT=...
#         -DSYMBOL=... -DWIDTH= -DHEIGHT= -DPACKED= [-DSOURCE= -DSOURCE_PACKED=]
#         [-DPACKED_2X= -DSOURCE_2X=] -P embed.cmake
#   cmake -DKIND=bytes -DINPUT=... -DOUTPUT=... -DSYMBOL=... -P embed.cmake
cmake_minimum_required(VERSION 3.20)

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
get_filename_component(shown "${INPUT}" NAME)
if(DEFINED SOURCE)
  set(shown "${SOURCE}")
endif()

# Little-endian unsigned field of COUNT bytes at byte OFFSET of the hex text in VAR (default hex).
function(field offset count out)
  set(from hex)
  if(ARGC GREATER 3)
    set(from ${ARGV3})
  endif()
  set(value 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last} 0 -1)
    math(EXPR at "(${offset} + ${i}) * 2")
    string(SUBSTRING "${${from}}" ${at} 2 byte)
    math(EXPR value "${value} * 256 + 0x${byte}")
  endforeach()
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# Checks a packed picture file and stops the build at the first fault: the
# header must say exactly WIDTH2 by HEIGHT2 pixels (what_size says what that
# size is, for the message), the ops must give exactly that many and end there,
# and no run may copy from outside the picture. One regular expression splits
# the ops; only runs cost arithmetic, as CMake is slow at it. Leaves the file's
# hex text in packed_hex.
function(check_packed file shown WIDTH2 HEIGHT2 what_size)
  file(READ "${file}" packed_hex HEX)
  set(packed_hex "${packed_hex}" PARENT_SCOPE)
  string(LENGTH "${packed_hex}" packed_length)
  string(SUBSTRING "${packed_hex}" 0 8 magic)
  if(packed_length LESS 16 OR NOT magic STREQUAL "504b3258")
    message(FATAL_ERROR "${shown}: not a packed picture")
  endif()
  field(4 2 packed_width packed_hex)
  field(6 2 packed_height packed_hex)
  if(NOT packed_width EQUAL WIDTH2 OR NOT packed_height EQUAL HEIGHT2)
    message(FATAL_ERROR "${shown}: is ${packed_width} by ${packed_height} pixels, must be ${WIDTH2} by ${HEIGHT2}${what_size}")
  endif()
  set(op_pattern "ff......|(c.|d.|e.|f[0-9a-e])..|[0-3]f([89a-f].)?([89a-f].)?([89a-f].)?[0-7].|[0-3][0-9a-e]|[4-9ab].")
  string(SUBSTRING "${packed_hex}" 16 -1 body)
  # What no op matches, cut short or unknown, ends up whole in the last item.
  string(REGEX MATCHALL "${op_pattern}|.+" ops "${body}")
  set(bad_end FALSE)
  if(ops)
    list(GET ops -1 last)
    if(NOT last MATCHES "^(${op_pattern})$")
      set(bad_end TRUE)
      list(POP_BACK ops)
    endif()
  endif()
  math(EXPR total "${WIDTH2} * ${HEIGHT2}")
  math(EXPR last_column "${WIDTH2} - 1")
  set(pixel 0)
  set(singles "")  # a character for each one-pixel op since the last run
  foreach(op IN LISTS ops)
    if(NOT op STRLESS "4")  # runs are the ops below 0x40
      string(APPEND singles ".")
      continue()
    endif()
    string(LENGTH "${singles}" n)
    set(singles "")
    string(REGEX MATCH "^(.)(.)(.*)$" op "${op}")
    set(source ${CMAKE_MATCH_1})
    if(CMAKE_MATCH_2 STREQUAL "f")
      set(rest "${CMAKE_MATCH_3}")
      set(count 16)
      set(shift 0)
      while(rest MATCHES "^(..)(.*)$")
        set(rest "${CMAKE_MATCH_2}")
        math(EXPR count "${count} + ((0x${CMAKE_MATCH_1} & 127) << ${shift})")
        math(EXPR shift "${shift} + 7")
      endwhile()
    else()
      math(EXPR count "0x${CMAKE_MATCH_2} + 1")
    endif()
    math(EXPR pixel "${pixel} + ${n}")
    if(source GREATER 0)
      math(EXPR x "${pixel} % ${WIDTH2}")
      math(EXPR last_x "${x} + ${count} - 1")
      if(pixel LESS WIDTH2 OR (source EQUAL 2 AND (x EQUAL 0 OR last_x GREATER last_column))
         OR (source EQUAL 3 AND last_x GREATER_EQUAL last_column))
        math(EXPR y "${pixel} / ${WIDTH2}")
        message(FATAL_ERROR "${shown}: the run at pixel (${x},${y}) copies from outside the picture")
      endif()
    endif()
    math(EXPR pixel "${pixel} + ${count}")
    if(pixel GREATER total)
      message(FATAL_ERROR "${shown}: holds more than ${WIDTH2} by ${HEIGHT2} pixels")
    endif()
  endforeach()
  string(LENGTH "${singles}" n)
  math(EXPR pixel "${pixel} + ${n}")
  if(pixel GREATER total)
    message(FATAL_ERROR "${shown}: holds more than ${WIDTH2} by ${HEIGHT2} pixels")
  elseif(bad_end)
    message(FATAL_ERROR "${shown}: an op is cut short or unknown after ${pixel} pixels")
  elseif(pixel LESS total)
    message(FATAL_ERROR "${shown}: cut short after ${pixel} of ${WIDTH2} by ${HEIGHT2} pixels")
  endif()
endfunction()

if(KIND STREQUAL "picture")
  if(size LESS 54)
    message(FATAL_ERROR "${shown}: too short to be a BMP (${size} bytes)")
  endif()
  string(SUBSTRING "${hex}" 0 4 magic)
  field(14 4 header_size)
  field(18 4 width)
  field(22 4 height)
  field(28 2 bits)
  field(30 4 compression)
  field(10 4 offset)
  if(NOT magic STREQUAL "424d" OR header_size LESS 40)
    message(FATAL_ERROR "${shown}: not a Windows BMP file")
  endif()
  if(NOT bits EQUAL 24 OR NOT compression EQUAL 0)
    message(FATAL_ERROR "${shown}: must be a 24-bit uncompressed BMP, is ${bits}-bit with compression ${compression}")
  endif()
  if(NOT width EQUAL WIDTH OR NOT height EQUAL HEIGHT)
    message(FATAL_ERROR "${shown}: is ${width} by ${height} pixels, must be ${WIDTH} by ${HEIGHT}")
  endif()
  math(EXPR needed "${offset} + ((${width} * 3 + 3) / 4 * 4) * ${height}")
  if(size LESS needed)
    message(FATAL_ERROR "${shown}: truncated, ${size} bytes where ${needed} are needed")
  endif()
endif()

if(KIND STREQUAL "picture" AND DEFINED PACKED_2X)
  get_filename_component(shown_2x "${PACKED_2X}" NAME)
  if(DEFINED SOURCE_2X)
    set(shown_2x "${SOURCE_2X}")
  endif()
  math(EXPR width2 "2 * ${WIDTH}")
  math(EXPR height2 "2 * ${HEIGHT}")
  check_packed("${PACKED_2X}" "${shown_2x}" ${width2} ${height2} ", twice ${WIDTH} by ${HEIGHT}")
  set(packed_2x_hex "${packed_hex}")
endif()

# The pixels at 100%, packed: whole and well formed here, and the same pixels
# as the BMP where CHECK_OUTPUT is compiled.
if(KIND STREQUAL "picture")
  if(NOT DEFINED PACKED)
    message(FATAL_ERROR "${shown}: no packed file given for it (-DPACKED=)")
  endif()
  get_filename_component(shown_packed "${PACKED}" NAME)
  if(DEFINED SOURCE_PACKED)
    set(shown_packed "${SOURCE_PACKED}")
  endif()
  check_packed("${PACKED}" "${shown_packed}" ${WIDTH} ${HEIGHT} "")
endif()

# Hex text to C++ initialiser lines of 16 bytes.
function(initialiser hex out)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

# Written to a temporary name first, so that a failed run leaves no output behind.
function(write_output file text)
  file(WRITE "${file}.tmp" "${text}")
  file(RENAME "${file}.tmp" "${file}")
endfunction()

set(generated "// Generated from ${shown} at build time; do not edit.\n#pragma once\n#include <cstdint>\n")
if(KIND STREQUAL "picture")
  initialiser("${packed_hex}" packed_bytes)
  set(from "${shown_packed}")
  if(DEFINED PACKED_2X)
    string(APPEND from " and ${shown_2x}")
  endif()
  string(CONCAT text "// Generated from ${from} at build time, checked against ${shown}; do not edit.\n"
    "#pragma once\n#include <cstdint>\n#include \"screens/model.h\"\n\nnamespace assets {\n"
    "inline constexpr std::uint8_t ${SYMBOL}_packed[] = {\n${packed_bytes}};\n")
  set(packed_field "")
  if(DEFINED PACKED_2X)
    initialiser("${packed_2x_hex}" packed_2x_bytes)
    string(APPEND text "inline constexpr std::uint8_t ${SYMBOL}_2x[] = {\n${packed_2x_bytes}};\n")
    set(packed_field ", .packed_2x = ${SYMBOL}_2x")
  endif()
  string(APPEND text
    "inline constexpr screens::Picture ${SYMBOL}{.source = \"${shown}\", .packed = ${SYMBOL}_packed, .width = ${width}, .height = ${height}${packed_field}};\n"
    "}  // namespace assets\n")

  initialiser("${hex}" bytes)
  set(bmp_text "${generated}\nnamespace assets {\ninline constexpr std::uint8_t ${SYMBOL}_bmp[] = {\n${bytes}};\n}  // namespace assets\n")

  get_filename_component(header "${OUTPUT}" NAME)
  get_filename_component(bmp_header "${BMP_OUTPUT}" NAME)
  string(CONCAT check_text "// Generated from ${shown} and ${shown_packed} at build time; do not edit.\n"
    "// Compiles only if the packed pixels the programs carry are the BMP's.\n"
    "#include \"${header}\"\n#include \"${bmp_header}\"\n#include \"screens/bitmap.h\"\n\n"
    "static_assert(screens::unpacks_to(assets::${SYMBOL}.packed, screens::BitmapView(assets::${SYMBOL}_bmp)),\n"
    "              \"${shown_packed} does not unpack to the pixels of ${shown}\");\n")
  write_output("${BMP_OUTPUT}" "${bmp_text}")
  write_output("${CHECK_OUTPUT}" "${check_text}")
else()
  initialiser("${hex}" bytes)
  set(text "${generated}\nnamespace assets {\ninline constexpr std::uint8_t ${SYMBOL}[] = {\n${bytes}};\n}  // namespace assets\n")
endif()
write_output("${OUTPUT}" "${text}")
