#version 450
#extension GL_EXT_multiview : require
// XR text pipeline: both eyes in one pass; the glyph's texture coordinate
// travels in the first two colour components.

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inColor;

layout(location = 0) out vec3 fragColor;
layout(location = 1) out vec2 fragTexCoord;

// Declared for the shared descriptor-set layout; not read here.
layout(set = 0, binding = 0) uniform UniformBufferObject {
  mat4 proj;
} ubo;

layout(push_constant) uniform constants {
  mat4 proj[2];
} pushConst;

void main() {
  gl_Position = pushConst.proj[gl_ViewIndex] * vec4(inPosition, 1.0);
  fragColor = inColor;
  fragTexCoord = vec2(inColor.x, inColor.y);
}
