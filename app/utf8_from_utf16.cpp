/*
 * Turns UTF-16 into UTF-8 one bounded piece at a time. The loop joins surrogate pairs into code
 * points, the encoder writes each as one to four bytes, and the caller's position carries the
 * progress into the next call.
 */
#include "app/utf8_from_utf16.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr uint32_t kLongestSequence = 4;

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

uint32_t encode(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace

uint32_t utf8PieceFromUtf16(const char16_t* text, uint32_t count, uint32_t* position,
                            char (&piece)[kUtf8PieceSize]) {
  uint32_t written = 0;
  uint32_t i = *position;
  // Room for the longest sequence is required before each code point, so encode needs no bounds
  // check. With 3n + 1 bytes the n-th three-byte unit still passes: 3(n - 1) + 4 = 3n + 1.
  while (i < count && written + kLongestSequence <= kUtf8PieceSize) {
    char16_t unit = text[i++];
    char32_t c = unit;
    if (isHighSurrogate(unit)) {
      if (i < count && isLowSurrogate(text[i])) {
        // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(text[i]) - 0xDC00);
        ++i;
      } else {
        // The unit after it is not consumed and is decoded on its own.
        c = kReplacement;
      }
    } else if (isLowSurrogate(unit)) {
      c = kReplacement;
    }
    written += encode(c, piece + written);
  }
  *position = i;
  return written;
}
