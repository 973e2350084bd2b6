#include "app/utf8_from_utf16.h"

#include <gtest/gtest.h>

#include <initializer_list>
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

std::u16string units(std::initializer_list<char16_t> list) { return std::u16string(list); }

// Each edge of the two surrogate ranges (D800-DBFF high, DC00-DFFF low) and
// of the code points around them: the first and last pairs, a lone unit of
// each edge, two highs, a low before a high, and the neighbours D7FF and
// E000, which are plain characters.
TEST(Utf8FromUtf16, SurrogateRangesAtTheirEdges) {
  const Utf8Case cases[] = {
      {units({0xD800, 0xDC00}), "\xF0\x90\x80\x80"},  // U+10000
      {units({0xD800, 0xDFFF}), "\xF0\x90\x8F\xBF"},  // U+103FF
      {units({0xDBFF, 0xDC00}), "\xF4\x8F\xB0\x80"},  // U+10FC00
      {units({0xDBFF, 0xDFFF}), "\xF4\x8F\xBF\xBF"},  // U+10FFFF
      {units({0xD7FF}), "\xED\x9F\xBF"},
      {units({0xE000}), "\xEE\x80\x80"},
      {units({0xFFFF}), "\xEF\xBF\xBF"},
      {units({0xD800}), "\xEF\xBF\xBD"},
      {units({0xDBFF}), "\xEF\xBF\xBD"},
      {units({0xDC00}), "\xEF\xBF\xBD"},
      {units({0xDFFF}), "\xEF\xBF\xBD"},
      {units({0xDBFF, 0xE000}), "\xEF\xBF\xBD\xEE\x80\x80"},
      {units({0xDBFF, 0xD7FF}), "\xEF\xBF\xBD\xED\x9F\xBF"},
      {units({0xD800, 0xDBFF, 0xDFFF}), "\xEF\xBF\xBD\xF4\x8F\xBF\xBF"},
      {units({0xDFFF, 0xD800, 0xDC00}), "\xEF\xBF\xBD\xF0\x90\x80\x80"},
  };
  for (const Utf8Case& c : cases) {
    std::string units;
    for (char16_t u : c.in) units += std::to_string(u) + " ";
    EXPECT_EQ(utf8(c.in), c.out) << units;
  }
}

TEST(Utf8FromUtf16, AWholeConsoleWriteFitsOnePiece) {
  const std::u16string text(kConsoleMaxWrite, u'\u20AC');
  char piece[kUtf8PieceSize];
  uint32_t position = 0;
  EXPECT_EQ(utf8PieceFromUtf16(text.data(), kConsoleMaxWrite, &position, piece), kConsoleMaxWrite * 3);
  EXPECT_EQ(position, kConsoleMaxWrite);
}

}  // namespace
