# Writes a C++ header that holds the page's files, so the program needs no files installed:
#   cmake -DOUTPUT=header.h -DINPUTS=a.html;b.js -P embed.cmake
# Each file becomes kFiles[] {name, bytes}; a byte is a \xHH escape of a literal of its own, as
# a hex escape would swallow a hex digit after it.
set(text "// Made by web/embed.cmake from the files of web/page/; edit those instead.\n")
string(APPEND text "#pragma once\n\n#include <string_view>\n\nnamespace quelmar::web::page {\n\n")
string(APPEND text "struct File {\n    std::string_view name;\n    std::string_view bytes;\n};\n\n")
set(table "")
foreach(input IN LISTS INPUTS)
  get_filename_component(name ${input} NAME)
  string(MAKE_C_IDENTIFIER ${name} id)
  file(READ ${input} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\"\\\\x\\1\" " escaped "${hex}")
  # 16 bytes a line.
  string(REGEX REPLACE "((\"[^\"]+\" ){16})" "\\1\n    " escaped "${escaped}")
  string(APPEND text "inline constexpr std::string_view k_${id}{\n    ${escaped}, ${size}};\n\n")
  string(APPEND table "    {\"${name}\", k_${id}},\n")
endforeach()
string(APPEND text "inline constexpr File kFiles[] = {\n${table}};\n\n} // namespace quelmar::web::page\n")
# Written only when it changes, so a configure that changes nothing rebuilds nothing.
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${text}" @ONLY)
