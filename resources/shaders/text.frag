#version 450
#extension GL_GOOGLE_include_directive : require
// Multi-channel signed-distance-field text. key = (distance offset,
// distance scale, background alpha, foreground alpha); the third colour
// component picks white or black glyphs.
#include "render/push_constant_layout.h"

layout(location = 0) in vec3 fragColor;
layout(location = 1) in vec2 fragTexCoord;

layout(location = 0) out vec4 outColor;

layout(set = 0, binding = 1) uniform sampler2D texSampler;

#ifdef PUSHED_KEY
// Desktop: pushed behind the vertex stage's matrix.
layout(push_constant) uniform constants {
  layout(offset = DESKTOP_VERTEX_PUSH_BYTES) vec4 key;
} pushConst;
#define KEY pushConst.key
#else
// XR: the layout has no fragment range, so `key` is made of specialisation
// constants: all zero, what the XR frame gave it, unless a pipeline sets them.
layout(constant_id = 0) const float keyDistanceOffset = 0.0;
layout(constant_id = 1) const float keyDistanceScale = 0.0;
layout(constant_id = 2) const float keyBackgroundAlpha = 0.0;
layout(constant_id = 3) const float keyForegroundAlpha = 0.0;
const vec4 key = vec4(keyDistanceOffset, keyDistanceScale, keyBackgroundAlpha, keyForegroundAlpha);
#define KEY key
#endif

float median(float r, float g, float b) {
  return max(min(r, g), min(max(r, g), b));
}

void main() {
  vec3 color = fragColor.z > 0.5 ? vec3(1.0, 1.0, 1.0) : vec3(0.0, 0.0, 0.0);
  vec4 bgColor = vec4(color, KEY.z);
  vec4 fgColor = vec4(color, KEY.w);
  vec3 msd = texture(texSampler, fragTexCoord).rgb;
  float sd = median(msd.r, msd.g, msd.b);
  float sdRemapped = (sd - 0.5) * 2.0;
  float sdAdjusted = sdRemapped + KEY.x;
  float opacity = clamp(sdAdjusted * KEY.y, 0.0, 1.0);
  outColor = mix(bgColor, fgColor, opacity);
}
