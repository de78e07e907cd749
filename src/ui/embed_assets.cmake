# Writes a C++ source that holds the files of the assets folder as byte
# arrays, so that the program reads no page from disk.
#   cmake -DASSETS_DIR=<folder> -DOUTPUT=<file.cc> -P embed_assets.cmake
file(GLOB files RELATIVE ${ASSETS_DIR} ${ASSETS_DIR}/*)
list(SORT files)

set(arrays "")
set(entries "")
set(index 0)
foreach(name ${files})
  if(IS_DIRECTORY ${ASSETS_DIR}/${name})
    continue()
  endif()
  file(READ ${ASSETS_DIR}/${name} hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  # An empty file still needs an array of one element.
  string(APPEND arrays "const char kFile${index}[] = {${bytes}'\\0'};\n")
  string(APPEND entries "    {\"${name}\", std::string_view(kFile${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE ${OUTPUT}
"// Generated from the assets folder by embed_assets.cmake; do not edit.
#include \"ui/embedded_files.h\"

namespace tarnel::ui {
namespace {

${arrays}
}  // namespace

const std::vector<EmbeddedFile>& EmbeddedFiles() {
  static const std::vector<EmbeddedFile> files = {
${entries}  };
  return files;
}

}  // namespace tarnel::ui
")
