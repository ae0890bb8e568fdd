# Writes a text file of the Windows zip: SOURCE as it is, or with MANUAL=ON
# the manual page SOURCE rendered as plain text the way man shows it (groff's
# terminal output with no bold or underline, hence no escape sequences or
# backspaces, and runs of blank lines made one). Lines end in CR LF, which
# every Windows editor reads, Notepad before Windows 10 1809 included; UTF-8
# without a byte order mark, as the README is also read as Markdown.
#   cmake -DSOURCE=doc/vorn.1 -DMANUAL=ON -DOUTPUT=MANUAL.txt -P windows_text.cmake
if(MANUAL)
  find_program(GROFF groff REQUIRED)
  execute_process(COMMAND ${GROFF} -mandoc -Tutf8 -P-cbou -ww ${SOURCE} OUTPUT_VARIABLE text
                  ERROR_VARIABLE warnings COMMAND_ERROR_IS_FATAL ANY)
  if(NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff warns about ${SOURCE}:\n${warnings}")
  endif()
  string(REGEX REPLACE "\n\n\n+" "\n\n" text "${text}")
else()
  file(READ ${SOURCE} text)
endif()
# Line feeds are the one control character a text may hold here.
string(ASCII 1 2 3 4 5 6 7 8 9 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 127
       controls)
string(REGEX MATCH "[${controls}]" control "${text}")
if(NOT control STREQUAL "")
  message(FATAL_ERROR "${SOURCE} gives text with control characters")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
