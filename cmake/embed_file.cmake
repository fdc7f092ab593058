# cmake -DSOURCE=picture.jpg -DOUTPUT=file.cpp -DNAME=kPicture -P embed_file.cmake: a file's bytes as an array
# compiled into the program, with `NAME`Size its byte count.
# With -DTEXT=1 the output is a header holding the file as the text `NAME` (a constexpr std::string_view), with
# the line PREFIX in front of it when one is given.
file(READ ${SOURCE} bytes HEX)
if(DEFINED PREFIX)
  string(HEX "${PREFIX}\n" prefix)
  set(bytes "${prefix}${bytes}")
endif()
string(LENGTH "${bytes}" digits)
math(EXPR length "${digits} / 2")
if(TEXT)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
  file(WRITE ${OUTPUT}.new "// Made by cmake/embed_file.cmake.\n#pragma once\n#include <string_view>\n\ninline constexpr char ${NAME}Bytes[] = {${bytes} 0};\ninline constexpr std::string_view ${NAME}{${NAME}Bytes, ${length}};\n")
else()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
  file(WRITE ${OUTPUT}.new "// Made by cmake/embed_file.cmake.\n#include <cstddef>\n\nextern const unsigned char ${NAME}[];\nextern const size_t ${NAME}Size;\nconst unsigned char ${NAME}[] = {${bytes}};\nconst size_t ${NAME}Size = ${length};\n")
endif()
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
