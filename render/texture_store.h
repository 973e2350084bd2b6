#pragma once
// Desktop textures.
struct TextureStore {
  unsigned char reserved;
};
