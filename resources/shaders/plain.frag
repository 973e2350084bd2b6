#version 450
#extension GL_GOOGLE_include_directive : require
// Vertex colour. The desktop module (PUSHED_KEY) declares `key` behind the
// vertex stage's matrix for the shared layout; neither module reads it.
#include "render/push_constant_layout.h"

layout(location = 0) in vec3 fragColor;
layout(location = 1) in vec2 fragTexCoord;

layout(location = 0) out vec4 outColor;

// Declared for the shared descriptor-set layout; not read here.
layout(set = 0, binding = 1) uniform sampler2D texSampler;

#ifdef PUSHED_KEY
layout(push_constant) uniform constants {
  layout(offset = DESKTOP_VERTEX_PUSH_BYTES) vec4 key;
} pushConst;
#endif

void main() {
  outColor = vec4(fragColor, 1.0);
}
