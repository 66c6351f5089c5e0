# cmake -DINPUT=page.html -DOUTPUT=page.cpp -P embed_page.cmake
# Writes a C++ source whose preview_page() returns the bytes of INPUT.
file(READ ${INPUT} bytes HEX)
string(LENGTH "${bytes}" hex_length)
math(EXPR length "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," chars "${bytes}")
# Sixteen bytes a line.
string(REGEX REPLACE "(('[^']*',){16})" "\\1\n    " chars "${chars}")
file(WRITE ${OUTPUT}.tmp
  "// Made by embed_page.cmake from page.html.\n"
  "#include \"preview/page.h\"\n\n"
  "namespace krender::preview {\n\n"
  "namespace {\n\n"
  "const char page_bytes[] = {\n    ${chars}};\n\n"
  "} // namespace\n\n"
  "std::string_view preview_page() {\n"
  "    return std::string_view(page_bytes, ${length});\n"
  "}\n\n"
  "} // namespace krender::preview\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
