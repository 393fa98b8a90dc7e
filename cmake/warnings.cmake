# Warnings are errors in our own code; dependencies are included as system headers.
add_library(kx_warnings INTERFACE)
if(KX_WASM)
  target_compile_options(kx_warnings INTERFACE -Wall -Wextra -Werror -Wno-deprecated-experimental-coroutine)
else()
  target_compile_options(kx_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Werror)
endif()

if(KX_SANITIZE AND NOT KX_WASM)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
