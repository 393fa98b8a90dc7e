# Where each dependency comes from. Native builds use Debian's -dev packages except OpenSSL 3.5,
# which Debian 12 does not ship; WebAssembly builds use the libraries scripts/bootstrap.sh made.

if(KX_WASM)
  set(_kx_suffix wasm)
else()
  set(_kx_suffix native)
endif()

function(kx_require_dep dir what)
  if(NOT EXISTS "${dir}/.complete")
    message(FATAL_ERROR "${what} is missing at ${dir}; run 'make deps' first")
  endif()
endfunction()

# OpenSSL 3.5 libcrypto (static, both targets).
set(_kx_openssl "${KX_DEPS_DIR}/openssl-${_kx_suffix}")
kx_require_dep("${_kx_openssl}" "OpenSSL 3.5 (${_kx_suffix})")
add_library(kx_crypto STATIC IMPORTED GLOBAL)
set_target_properties(kx_crypto PROPERTIES
  IMPORTED_LOCATION "${_kx_openssl}/lib/libcrypto.a"
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${_kx_openssl}/include"
  INTERFACE_INCLUDE_DIRECTORIES "${_kx_openssl}/include")

# nlohmann-json is header-only. Emscripten must not see the rest of /usr/include, so the
# WebAssembly build gets a directory holding only this library.
add_library(kx_json INTERFACE)
if(KX_WASM)
  set(_kx_json_dir "${CMAKE_BINARY_DIR}/json-include")
  file(MAKE_DIRECTORY "${_kx_json_dir}")
  file(CREATE_LINK /usr/include/nlohmann "${_kx_json_dir}/nlohmann" SYMBOLIC)
  target_include_directories(kx_json SYSTEM INTERFACE "${_kx_json_dir}")
else()
  find_package(nlohmann_json 3.11 REQUIRED)
  target_link_libraries(kx_json INTERFACE nlohmann_json::nlohmann_json)
endif()

# zlib: CRC-32 of the recovery words' check word, and the photo codecs.
if(KX_WASM)
  set(_kx_zlib "${KX_DEPS_DIR}/zlib-wasm")
  kx_require_dep("${_kx_zlib}" "zlib (wasm)")
  add_library(kx_zlib STATIC IMPORTED GLOBAL)
  set_target_properties(kx_zlib PROPERTIES
    IMPORTED_LOCATION "${_kx_zlib}/lib/libz.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_kx_zlib}/include")
else()
  find_package(ZLIB REQUIRED)
  add_library(kx_zlib INTERFACE)
  target_link_libraries(kx_zlib INTERFACE ZLIB::ZLIB)
endif()

# utf8proc: Unicode normalisation.
if(KX_WASM)
  set(_kx_utf8proc "${KX_DEPS_DIR}/utf8proc-wasm")
  kx_require_dep("${_kx_utf8proc}" "utf8proc (wasm)")
  add_library(kx_utf8proc STATIC IMPORTED GLOBAL)
  set_target_properties(kx_utf8proc PROPERTIES
    IMPORTED_LOCATION "${_kx_utf8proc}/lib/libutf8proc.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_kx_utf8proc}/include")
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
  add_library(kx_utf8proc INTERFACE)
  target_link_libraries(kx_utf8proc INTERFACE PkgConfig::UTF8PROC)
endif()

if(KX_WASM)
  set(_kx_sodium "${KX_DEPS_DIR}/libsodium-wasm")
  kx_require_dep("${_kx_sodium}" "libsodium (wasm)")
  add_library(kx_sodium STATIC IMPORTED GLOBAL)
  set_target_properties(kx_sodium PROPERTIES
    IMPORTED_LOCATION "${_kx_sodium}/lib/libsodium.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_kx_sodium}/include")
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium>=1.0.18)
  add_library(kx_sodium INTERFACE)
  target_link_libraries(kx_sodium INTERFACE PkgConfig::SODIUM)

  find_package(Threads REQUIRED)
  find_package(SQLite3 REQUIRED)
  find_package(CURL REQUIRED)
  find_package(GTest REQUIRED)
  find_package(benchmark REQUIRED)
  target_link_libraries(kx_crypto INTERFACE Threads::Threads ${CMAKE_DL_LIBS})
endif()
