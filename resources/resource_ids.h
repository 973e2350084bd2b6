#ifndef QUOBBIN_RESOURCES_RESOURCE_IDS_H
#define QUOBBIN_RESOURCES_RESOURCE_IDS_H
// Ids of the executable's resources. The C++ code looks them up by these
// names; resources/CMakeLists.txt embeds each file under its id and
// scripts/check-windows-resources.sh checks the Windows executable for the
// same ids, both reading the lines below (one "#define RESOURCE_<name> <id>"
// each, so keep that shape). Plain preprocessor definitions for those
// readers.

// SPIR-V modules: stages 0 and 1 make pipeline 0 (vertex colour), stages 2
// and 3 pipeline 1 (signed-distance text), for each path.
#define RESOURCE_SHADER_DESKTOP_PLAIN_VERTEX 101
#define RESOURCE_SHADER_DESKTOP_PLAIN_FRAGMENT 102
#define RESOURCE_SHADER_DESKTOP_TEXT_VERTEX 103
#define RESOURCE_SHADER_DESKTOP_TEXT_FRAGMENT 104
#define RESOURCE_SHADER_XR_PLAIN_VERTEX 111
#define RESOURCE_SHADER_XR_PLAIN_FRAGMENT 112
#define RESOURCE_SHADER_XR_TEXT_VERTEX 113
#define RESOURCE_SHADER_XR_TEXT_FRAGMENT 114

// The cue sound, a raw-data resource like the modules.
#define RESOURCE_CUE_SOUND 201

// The icon group (on Linux, the icon file as a raw-data resource).
#define RESOURCE_ICON_GROUP 23

#endif
