#version 450
// Vertex colour. KEY_OFFSET (64 desktop, 128 XR) places `key` after the
// vertex stage's matrices; the plain shader does not read it.

layout(location = 0) in vec3 fragColor;
layout(location = 1) in vec2 fragTexCoord;

layout(location = 0) out vec4 outColor;

// Declared for the shared descriptor-set layout; not read here.
layout(set = 0, binding = 1) uniform sampler2D texSampler;

layout(push_constant) uniform constants {
  layout(offset = KEY_OFFSET) vec4 key;
} pushConst;

void main() {
  outColor = vec4(fragColor, 1.0);
}
