# Warnings are errors in our own code; dependencies are included as system headers.
add_library(kx_warnings INTERFACE)
if(KX_WASM)
  target_compile_options(kx_warnings INTERFACE -Wall -Wextra -Werror -Wno-deprecated-experimental-coroutine)
else()
  target_compile_options(kx_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Werror)
endif()

# Emscripten turns C++ exceptions off unless asked; the kernel reports failures by throwing.
# Coroutine continuations hand over by tail call (symmetric transfer), so a long chain of
# completed awaits does not grow the stack; WebAssembly needs its tail-call feature for that.
if(KX_WASM)
  add_compile_options(-fexceptions -mtail-call)
  add_link_options(-fexceptions -mtail-call)
endif()

if(KX_SANITIZE AND NOT KX_WASM)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(KX_TSAN AND NOT KX_WASM)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
