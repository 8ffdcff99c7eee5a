# Turns a file into a C++ header, at build time: -DKIND=picture checks that it
# is a 24-bit uncompressed BMP of the expected size and declares a
# screens::Picture; -DKIND=bytes declares a plain byte array.
#   cmake -DKIND=... -DINPUT=... -DOUTPUT=... -DSYMBOL=... [-DWIDTH= -DHEIGHT=] -P embed.cmake
cmake_minimum_required(VERSION 3.20)

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
get_filename_component(shown "${INPUT}" NAME)
if(DEFINED SOURCE)
  set(shown "${SOURCE}")
endif()

# Little-endian unsigned field of COUNT bytes at byte OFFSET.
function(field offset count out)
  set(value 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last} 0 -1)
    math(EXPR at "(${offset} + ${i}) * 2")
    string(SUBSTRING "${hex}" ${at} 2 byte)
    math(EXPR value "${value} * 256 + 0x${byte}")
  endforeach()
  set(${out} ${value} PARENT_SCOPE)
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

string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")

set(text "// Generated from ${shown} at build time; do not edit.\n#pragma once\n#include <cstdint>\n")
if(KIND STREQUAL "picture")
  string(APPEND text "#include \"screens/model.h\"\n\nnamespace assets {\n"
    "inline constexpr std::uint8_t ${SYMBOL}_bmp[] = {\n${bytes}};\n"
    "inline constexpr screens::Picture ${SYMBOL}{.source = \"${shown}\", .bmp = ${SYMBOL}_bmp, .width = ${width}, .height = ${height}};\n"
    "}  // namespace assets\n")
else()
  string(APPEND text "\nnamespace assets {\ninline constexpr std::uint8_t ${SYMBOL}[] = {\n${bytes}};\n}  // namespace assets\n")
endif()
file(WRITE "${OUTPUT}.tmp" "${text}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
