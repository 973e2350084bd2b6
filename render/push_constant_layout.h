#ifndef QUOBBIN_RENDER_PUSH_CONSTANT_LAYOUT_H
#define QUOBBIN_RENDER_PUSH_CONSTANT_LAYOUT_H
// Push-constant ranges of both pipeline layouts, in bytes. Read by the C++
// that makes the layouts and by the fragment shaders (through glslang's
// include directive), so a shader's `key` offset is the vertex range's size.
// Plain preprocessor definitions: GLSL reads this file too.

// Desktop: one matrix for the vertex stage at 0, the fragment stage's `key`
// (vec4) right behind it.
#define DESKTOP_VERTEX_PUSH_BYTES 64
#define DESKTOP_KEY_PUSH_BYTES 16

// XR: one matrix per eye for the vertex stage at 0. The XR fragment stages
// take no push constants: Vulkan guarantees only 128 bytes, and several
// drivers offer no more.
#define XR_VERTEX_PUSH_BYTES 128

#endif
