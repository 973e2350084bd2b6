#pragma once
// UTF-16 to UTF-8 in bounded pieces, for sinks that take bytes. An unpaired
// surrogate becomes U+FFFD.
#include "app/console_out.h"

#include <cstdint>

// Three bytes per unit at most, so a whole console write fits in one piece.
constexpr uint32_t kUtf8PieceSize = kConsoleMaxWrite * 3 + 1;

// Converts units from text[*position] on until count is reached or the piece
// is full (a code point is never split), advances *position and returns the
// bytes written to piece.
uint32_t utf8PieceFromUtf16(const char16_t* text, uint32_t count, uint32_t* position,
                            char (&piece)[kUtf8PieceSize]);
