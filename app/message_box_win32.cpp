/*
 * Widens both texts into stack buffers, then blocks in MessageBoxW until the box closes.
 */
#include "app/message_box.h"

#include <windows.h>

namespace {

constexpr int kMaxText = 512;

void widen(const char* text, wchar_t (&wide)[kMaxText]) {
  int i = 0;
  // Going through unsigned char stops bytes from 0x80 up being sign-extended; character 512
  // onwards is dropped.
  for (; text[i] != 0 && i < kMaxText - 1; ++i) wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
  wide[i] = 0;
}

}  // namespace

void showMessageBox(const char* caption, const char* text) {
  wchar_t wideCaption[kMaxText];
  wchar_t wideText[kMaxText];
  widen(caption, wideCaption);
  widen(text, wideText);
  MessageBoxW(nullptr, wideText, wideCaption, MB_OK);
}
