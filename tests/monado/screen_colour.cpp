#include "monado/screen_colour.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

ScreenPixel pixelAt(xcb_connection_t* connection, xcb_window_t root, int16_t x, int16_t y) {
  ScreenPixel pixel;
  xcb_get_image_reply_t* image = xcb_get_image_reply(
      connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, x, y, 1, 1, ~0u), nullptr);
  if (image == nullptr) return pixel;
  // A 24-bit TrueColor screen stores a pixel as B, G, R, unused.
  if (xcb_get_image_data_length(image) >= 4) {
    const uint8_t* data = xcb_get_image_data(image);
    pixel = {data[2], data[1], data[0]};
  }
  std::free(image);
  return pixel;
}

bool near(int value, int want, int margin) { return value >= want - margin && value <= want + margin; }

}  // namespace

std::string ScreenPixel::text() const {
  if (r < 0) return "(unreadable)";
  return "(" + std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b) + ")";
}

EyeCentres readEyeCentres() {
  EyeCentres centres;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) == 0) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const auto quarter = static_cast<int16_t>(screen->width_in_pixels / 4);
    const auto middle = static_cast<int16_t>(screen->height_in_pixels / 2);
    centres.left = pixelAt(connection, screen->root, quarter, middle);
    centres.right = pixelAt(connection, screen->root, static_cast<int16_t>(3 * quarter), middle);
  }
  xcb_disconnect(connection);
  return centres;
}

CubeColour phaseColour(const ScreenPixel& p) {
  if (p.r < 0) return CubeColour::none;
  constexpr int kMargin = 12;
  auto is = [&](int r, int g, int b) { return near(p.r, r, kMargin) && near(p.g, g, kMargin) && near(p.b, b, kMargin); };
  // The cube's 0.1 grey as an sRGB image stores it.
  if (is(89, 89, 89)) return CubeColour::grey;
  if (is(0, 0, 0)) return CubeColour::black;
  if (is(0, 0, 255)) return CubeColour::blue;
  if (is(255, 0, 0)) return CubeColour::red;
  if (is(0, 255, 0)) return CubeColour::green;
  return CubeColour::other;
}
