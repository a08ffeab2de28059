# cmake -DIN=<source.in> -DFILES=<list file> -DOUT=<source> -P embed_stamp.cmake
# Writes the generated embedding source with a hash of each embedded file appended, so that its
# text changes whenever an embedded file's bytes do.
file(READ ${IN} text)
file(STRINGS ${FILES} paths)
foreach(path IN LISTS paths)
  if(NOT path STREQUAL "")
    file(SHA256 ${path} hash)
    string(APPEND text "// ${hash}\n")
  endif()
endforeach()
file(WRITE ${OUT} "${text}")
