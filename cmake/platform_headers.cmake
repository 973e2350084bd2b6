# Vulkan and OpenXR headers come from Debian's packages. The Windows cross
# build sees only them (not the rest of /usr/include) through a folder of links.
if(CMAKE_CROSSCOMPILING AND WIN32)
  set(QUOBBIN_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${QUOBBIN_HOST_HEADERS})
  foreach(dir vulkan vk_video openxr)
    if(EXISTS /usr/include/${dir} AND NOT EXISTS ${QUOBBIN_HOST_HEADERS}/${dir})
      file(CREATE_LINK /usr/include/${dir} ${QUOBBIN_HOST_HEADERS}/${dir} SYMBOLIC)
    endif()
  endforeach()
  include_directories(SYSTEM ${QUOBBIN_HOST_HEADERS})
endif()
