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

# A static library built by the bootstrap into out/deps/<dep>, as the imported target <target>.
function(kx_bootstrapped_library target dep archive)
  set(dir "${KX_DEPS_DIR}/${dep}")
  kx_require_dep("${dir}" "${dep}")
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${dir}/lib/${archive}"
    INTERFACE_INCLUDE_DIRECTORIES "${dir}/include")
endfunction()

# OpenSSL 3.5 libcrypto (static, both targets).
kx_bootstrapped_library(kx_crypto openssl-${_kx_suffix} libcrypto.a)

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
  kx_bootstrapped_library(kx_zlib zlib-wasm libz.a)
else()
  find_package(ZLIB REQUIRED)
  add_library(kx_zlib INTERFACE)
  target_link_libraries(kx_zlib INTERFACE ZLIB::ZLIB)
endif()

# libjpeg-turbo and libpng: decoding received and picked photos, encoding what is sent.
if(KX_WASM)
  kx_bootstrapped_library(kx_jpeg libjpeg-wasm libjpeg.a)
  kx_bootstrapped_library(kx_png libpng-wasm libpng16.a)
  set_property(TARGET kx_png APPEND PROPERTY INTERFACE_LINK_LIBRARIES kx_zlib)
else()
  find_package(JPEG REQUIRED)
  find_package(PNG REQUIRED)
  add_library(kx_jpeg INTERFACE)
  target_link_libraries(kx_jpeg INTERFACE JPEG::JPEG)
  add_library(kx_png INTERFACE)
  target_link_libraries(kx_png INTERFACE PNG::PNG)
endif()

# utf8proc: Unicode normalisation.
if(KX_WASM)
  kx_bootstrapped_library(kx_utf8proc utf8proc-wasm libutf8proc.a)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
  add_library(kx_utf8proc INTERFACE)
  target_link_libraries(kx_utf8proc INTERFACE PkgConfig::UTF8PROC)
endif()

if(KX_WASM)
  kx_bootstrapped_library(kx_sodium libsodium-wasm libsodium.a)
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
