#include "app/utf8_from_utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string utf8(const std::u16string& text) {
  char piece[kUtf8PieceSize];
  uint32_t position = 0;
  std::string out;
  while (position < text.size()) {
    const uint32_t n = utf8PieceFromUtf16(text.data(), static_cast<uint32_t>(text.size()), &position, piece);
    out.append(piece, n);
  }
  return out;
}

struct Utf8Case {
  std::u16string in;
  std::string out;
};

TEST(Utf8FromUtf16, EncodesEveryLengthAndReplacesLoneSurrogates) {
  const Utf8Case cases[] = {
      {u"A", "A"},
      {u"\u00E4", "\xC3\xA4"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(1, char16_t(0xD800)) + u"x", "\xEF\xBF\xBDx"},
      {u"x" + std::u16string(1, char16_t(0xDC00)), "x\xEF\xBF\xBD"},
      {std::u16string(1, char16_t(0xD83D)), "\xEF\xBF\xBD"},
  };
  for (const Utf8Case& c : cases) EXPECT_EQ(utf8(c.in), c.out);
}

TEST(Utf8FromUtf16, AWholeConsoleWriteFitsOnePiece) {
  const std::u16string text(kConsoleMaxWrite, u'\u20AC');
  char piece[kUtf8PieceSize];
  uint32_t position = 0;
  EXPECT_EQ(utf8PieceFromUtf16(text.data(), kConsoleMaxWrite, &position, piece), kConsoleMaxWrite * 3);
  EXPECT_EQ(position, kConsoleMaxWrite);
}

}  // namespace
