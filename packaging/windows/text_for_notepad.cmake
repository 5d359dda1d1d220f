# cmake -DIN=source -DOUT=file [-DVERSION=x] -P text_for_notepad.cmake
#
# A text file as Notepad shows it on every Windows: UTF-8 with a byte order mark (older Notepads
# take text without one for the ANSI code page) and CR LF line ends. @QUELMAR_VERSION@ becomes
# VERSION.
file(READ ${IN} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
if(DEFINED VERSION)
  string(REPLACE "@QUELMAR_VERSION@" "${VERSION}" text "${text}")
endif()
string(ASCII 239 187 191 bom) # U+FEFF in UTF-8
file(WRITE ${OUT} "${bom}${text}")
