# An import library for a DLL that ships without one for MinGW, made with
# dlltool from a .def file that lists the functions used.
include_guard(GLOBAL)
find_program(QUOBBIN_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)

function(quobbin_import_library target def_file dll_name)
  set(library ${CMAKE_CURRENT_BINARY_DIR}/lib${target}.a)
  add_custom_command(
    OUTPUT ${library}
    COMMAND ${QUOBBIN_DLLTOOL} -d ${def_file} -l ${library} -D ${dll_name}
    DEPENDS ${def_file}
    COMMENT "Import library for ${dll_name}"
    VERBATIM)
  add_custom_target(${target}_generate DEPENDS ${library})
  add_library(${target} UNKNOWN IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${library})
  add_dependencies(${target} ${target}_generate)
endfunction()
