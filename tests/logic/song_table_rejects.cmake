# Runs the song table generator on broken copies of songs.tsv: each must fail, say why, and leave
# no table source behind.
#   cmake -DTOOL=<generator> -DSONGS=<songs.tsv> -DWORK=<dir> -P song_table_rejects.cmake

cmake_minimum_required(VERSION 3.25)

file(READ ${SONGS} good)
file(MAKE_DIRECTORY ${WORK})

# Each case: the row to replace, its replacement ("|" for a tab, "-" to remove the row), the message.
set(cases
  "3|qa18|66912|ねこ舌Dancer" "3|qa18|66912|ねこ舌😀" "does not convert to code page 932"
  "3|qa18|66912|ねこ舌Dancer" "3|qa18|66912|あいうえおかきくけこさしすせそた" "is 32 bytes, not 3 to 30"
  "3|qa18|66912|ねこ舌Dancer" "3|qa18|66912|ab" "is 2 bytes, not 3 to 30"
  "3|qa18|66912|ねこ舌Dancer" "3|qA18|66912|ねこ舌Dancer" "is not two lower-case letters and two digits"
  "3|qa18|66912|ねこ舌Dancer" "3|mr04|66912|ねこ舌Dancer" "appears twice"
  "3|qa18|66912|ねこ舌Dancer" "3|qa18|66912|Hello, 月曜日" "appears twice"
  "3|qa18|66912|ねこ舌Dancer" "3|qa18|0|ねこ舌Dancer" "is not a number from 1 to 2147483647"
  "3|qa18|66912|ねこ舌Dancer" "3|qa18|2147483648|ねこ舌Dancer" "is not a number from 1 to 2147483647"
  "3|qa18|66912|ねこ舌Dancer" "-" "61 songs, expected 62")

list(LENGTH cases n)
math(EXPR last "${n} - 1")
set(failures 0)
foreach(i RANGE 0 ${last} 3)
  math(EXPR j "${i} + 1")
  math(EXPR k "${i} + 2")
  list(GET cases ${i} row)
  list(GET cases ${j} replacement)
  list(GET cases ${k} expected)
  string(REPLACE "|" "\t" row "${row}")
  string(REPLACE "|" "\t" replacement "${replacement}")
  if(replacement STREQUAL "-")
    string(REPLACE "${row}\n" "" bad "${good}")
  else()
    string(REPLACE "${row}" "${replacement}" bad "${good}")
  endif()
  set(input ${WORK}/bad_${i}.tsv)
  set(output ${WORK}/bad_${i}.cpp)
  file(WRITE ${input} "${bad}")
  file(WRITE ${output} "stale")
  execute_process(COMMAND ${TOOL} ${input} ${output} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(rc EQUAL 0 OR NOT err MATCHES "${expected}" OR EXISTS ${output})
    message(SEND_ERROR "case ${i}: rc=${rc}, expected \"${expected}\", got: ${err}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} broken song tables were not rejected")
endif()
