#version 450
// Multi-channel signed-distance-field text. KEY_OFFSET (64 desktop, 128 XR)
// places `key` after the vertex stage's matrices. key = (distance offset,
// distance scale, background alpha, foreground alpha); the third colour
// component picks white or black glyphs.

layout(location = 0) in vec3 fragColor;
layout(location = 1) in vec2 fragTexCoord;

layout(location = 0) out vec4 outColor;

layout(set = 0, binding = 1) uniform sampler2D texSampler;

layout(push_constant) uniform constants {
  layout(offset = KEY_OFFSET) vec4 key;
} pushConst;

float median(float r, float g, float b) {
  return max(min(r, g), min(max(r, g), b));
}

void main() {
  vec3 color = fragColor.z > 0.5 ? vec3(1.0, 1.0, 1.0) : vec3(0.0, 0.0, 0.0);
  vec4 bgColor = vec4(color, pushConst.key.z);
  vec4 fgColor = vec4(color, pushConst.key.w);
  vec3 msd = texture(texSampler, fragTexCoord).rgb;
  float sd = median(msd.r, msd.g, msd.b);
  float sdRemapped = (sd - 0.5) * 2.0;
  float sdAdjusted = sdRemapped + pushConst.key.x;
  float opacity = clamp(sdAdjusted * pushConst.key.y, 0.0, 1.0);
  outColor = mix(bgColor, fgColor, opacity);
}
