# Optimisation levels of the WebAssembly Release build. The module's size is what a first visit
# waits for, so this project's own code is compiled for size, except where a user waits on its
# speed: sealing and opening messages (kernel/net, the protocol core) and the photo pipeline
# (kernel/photos). The prebuilt crypto and photo libraries keep the optimisation they were built
# with, and the link keeps the build type's level: emcc's -Oz at link would run binaryen's
# shrinking passes over those libraries as well, which slows Argon2id by more than half.
#
# Link-time optimisation is what lets the two levels live in one module. Without it an inline
# function (a byte vector's destructor, a defaulted destructor of a photo buffer) is compiled in
# every unit that uses it and the linker keeps one copy, often a size-optimised one, which the
# hot code then calls: sealing 16 KiB ran 8 % and the photo steps 15 % slower. With it those
# functions are inlined where the hot code calls them, and the module is 2.5 % smaller again.

set(KX_WASM_CODE_OPT "-Oz" CACHE STRING "Optimisation of this project's own code in a WebAssembly Release build")
set(KX_WASM_HOT_OPT "-O3" CACHE STRING "Optimisation of the hot paths in a WebAssembly Release build")
add_compile_options("$<$<CONFIG:Release>:${KX_WASM_CODE_OPT}>" "$<$<CONFIG:Release>:-flto>")
add_link_options("$<$<CONFIG:Release>:-flto>")

# Runs once every target is defined: a source's options can only be set where its target is.
function(kx_wasm_hot_paths)
  set(hot "$<$<CONFIG:Release>:${KX_WASM_HOT_OPT}>")
  file(GLOB hot_kernel "${PROJECT_SOURCE_DIR}/kernel/net/*.cpp" "${PROJECT_SOURCE_DIR}/kernel/photos/*.cpp")
  set_source_files_properties(${hot_kernel} DIRECTORY "${PROJECT_SOURCE_DIR}/kernel" PROPERTIES COMPILE_OPTIONS "${hot}")
  set_property(TARGET kx_core kx_primitives APPEND PROPERTY COMPILE_OPTIONS "${hot}")
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL kx_wasm_hot_paths)
