# Warnings are errors on both compilers (g++ for Linux, mingw-w64 g++ for
# Windows), and for the build-time generators the resources build compiles
# itself (resources/CMakeLists.txt).
set(QUOBBIN_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wshadow -Wconversion -Wno-sign-conversion)
add_compile_options(${QUOBBIN_WARNINGS})

# The system's own code: no exceptions and no run-time type information.
function(quobbin_system_code target)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
endfunction()
