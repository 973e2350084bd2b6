# Warnings are errors on both compilers (g++ for Linux, mingw-w64 g++ for Windows).
add_compile_options(-Wall -Wextra -Wpedantic -Werror -Wshadow -Wconversion -Wno-sign-conversion)

# The system's own code: no exceptions and no run-time type information.
function(quobbin_system_code target)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
endfunction()
