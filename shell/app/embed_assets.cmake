# Writes the built-in asset table for the shell from a built app directory, at build time:
# an assembler file that takes in each file's bytes with .incbin, and a C++ table naming them.
# Every file of the build is served except the web update's own manifest and signature and the
# compressed copies the web server answers with (the shell serves from memory, uncompressed, so a
# copy would only be the same file a second time); the browser tests' development page must never
# be built in, so its presence fails the build.
#   cmake -DWEB_DIR=… -DOUT_ASM=… -DOUT_TABLE=… -P embed_assets.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS "${WEB_DIR}/index.html" OR NOT EXISTS "${WEB_DIR}/sw.js")
  message(FATAL_ERROR "${WEB_DIR} holds no built app (index.html and sw.js); run `make ui` first")
endif()
if(EXISTS "${WEB_DIR}/dev.html")
  message(FATAL_ERROR "${WEB_DIR} holds the development page: build the shell from a product build of the app")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${WEB_DIR}" "${WEB_DIR}/*")
list(REMOVE_ITEM files "update-manifest.json" "update-manifest.sig")
# The copies ui/build/precompress.mjs writes: "<file>.br" and "<file>.gz" of these kinds of file.
list(FILTER files EXCLUDE REGEX "\\.(wasm|js|mjs|css|html|json|svg|webmanifest)\\.(br|gz)$")
list(SORT files)

file(SHA256 "${WEB_DIR}/sw.js" build_id)
set(asm "/* built-in app ${build_id} */\n\t.section .rodata\n")
set(externs "")
set(rows "")
set(index 0)
foreach(path IN LISTS files)
  if(path MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "unexpected character in asset name ${path}")
  endif()
  string(APPEND asm "\t.balign 16\n\t.globl kx_asset_${index}\nkx_asset_${index}:\n\t.incbin \"${WEB_DIR}/${path}\"\n")
  string(APPEND asm "\t.globl kx_asset_${index}_end\nkx_asset_${index}_end:\n")
  string(APPEND externs "extern const unsigned char kx_asset_${index}[];\nextern const unsigned char kx_asset_${index}_end[];\n")
  string(APPEND rows "    {\"/${path}\", kx_asset_${index}, kx_asset_${index}_end},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND asm "\t.section .note.GNU-stack,\"\",@progbits\n")

file(WRITE "${OUT_ASM}" "${asm}")
file(WRITE "${OUT_TABLE}" "// Generated from ${WEB_DIR} (${build_id}); do not edit.
#include \"shell/app/built_in_assets.h\"

extern \"C\" {
${externs}}

namespace kx::shell {
namespace {
struct Row {
  const char* path;
  const unsigned char* begin;
  const unsigned char* end;
};
constexpr Row kRows[] = {
${rows}};
}  // namespace

std::vector<Asset> builtInAssetList() {
  std::vector<Asset> out;
  out.reserve(std::size(kRows));
  for (const Row& row : kRows) out.push_back({row.path, {row.begin, static_cast<std::size_t>(row.end - row.begin)}});
  return out;
}
}  // namespace kx::shell
")
