# Writes a C++ header that holds files as character arrays, each ended by a zero, so that a
# program carries them without reading them at run time.
# cmake -DOUT=<header> -DFILES="<name>=<path>;..." -P embed_files.cmake
# Each <name> becomes `inline constexpr char <name>[]` in namespace tavrena::embedded.
set(text "// Made by cmake/embed_files.cmake at build time; edit the files it names instead.\n")
string(APPEND text "#pragma once\n\nnamespace tavrena::embedded {\n")
foreach(entry IN LISTS FILES)
  string(FIND "${entry}" "=" eq)
  string(SUBSTRING "${entry}" 0 ${eq} name)
  math(EXPR from "${eq} + 1")
  string(SUBSTRING "${entry}" ${from} -1 path)
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  # A line every 16 bytes keeps the header readable for a compiler's diagnostics.
  string(REGEX REPLACE "(('[^']*',){16})" "\\1\n" bytes "${bytes}")
  string(APPEND text "// ${path}\ninline constexpr char ${name}[] = {\n${bytes}'\\0'};\n")
endforeach()
string(APPEND text "} // namespace tavrena::embedded\n")
file(WRITE "${OUT}.tmp" "${text}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
