# Warnings are errors on both compilers (g++ for Linux, mingw-w64 g++ for
# Windows), and for the build-time generators the resources build compiles
# itself (resources/CMakeLists.txt).
set(QUOBBIN_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wshadow -Wconversion -Wno-sign-conversion)
# GCC 12 at -O3 reports std::string's own appends as overlapping copies
# (GCC bug 105329, fixed in 13): a Release build of any file that joins
# strings fails on it. Its -Wrestrict finds nothing true there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND QUOBBIN_WARNINGS -Wno-restrict)
endif()
add_compile_options(${QUOBBIN_WARNINGS})

# The system's own code: no exceptions and no run-time type information.
function(quobbin_system_code target)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
endfunction()
