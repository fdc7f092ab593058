# cmake -DSOURCE=picture.jpg -DOUTPUT=file.cpp -DNAME=kPicture -P embed_file.cmake: a file's bytes as an array
# compiled into the program, with `NAME`Size its byte count.
file(READ ${SOURCE} bytes HEX)
string(LENGTH "${bytes}" digits)
math(EXPR length "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
file(WRITE ${OUTPUT}.new "// Made by cmake/embed_file.cmake.\n#include <cstddef>\n\nextern const unsigned char ${NAME}[];\nextern const size_t ${NAME}Size;\nconst unsigned char ${NAME}[] = {${bytes}};\nconst size_t ${NAME}Size = ${length};\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
