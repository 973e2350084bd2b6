/*
 * Converts "X,Y,W,H" text to a Rect and back and tests one against a frame; the cap of 1000000 a
 * number keeps rectInside's sums of parsed values within int.
 */
#include "rect.h"

#include <cerrno>
#include <cstdlib>

namespace {

bool readInt(const char*& at, int* out) {
  // strtol alone would skip leading spaces and take a sign, so " 5" and "-5" must be refused here.
  if (*at < '0' || *at > '9') return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(at, &end, 10);
  if (errno != 0 || value > 1000000) return false;
  *out = static_cast<int>(value);
  at = end;
  return true;
}

}  // namespace

bool parseRect(const std::string& text, Rect* out) {
  const char* at = text.c_str();
  int v[4];
  for (int i = 0; i < 4; ++i) {
    if (!readInt(at, &v[i])) return false;
    if (i < 3 && *at++ != ',') return false;
  }
  if (*at != '\0' || v[2] < 1 || v[3] < 1) return false;
  *out = Rect{v[0], v[1], v[2], v[3]};
  return true;
}

bool rectInside(Rect r, int width, int height) {
  return r.x >= 0 && r.y >= 0 && r.w >= 1 && r.h >= 1 && r.x + r.w <= width && r.y + r.h <= height;
}

std::string formatRect(Rect r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) + "," + std::to_string(r.h);
}
