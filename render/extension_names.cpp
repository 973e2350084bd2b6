#include "render/extension_names.h"

bool stringsEqual(const char* a, const char* b) {
  uint32_t i = 0;
  while (a[i] != 0 && a[i] == b[i]) ++i;
  return a[i] == b[i];
}

void mergeNames(NameList& list, NameList& extra) {
  for (uint32_t e = 0; e < extra.size(); ++e) {
    const char* name = *extra.at(e);
    bool present = false;
    for (uint32_t i = 0; i < list.size() && !present; ++i) present = stringsEqual(*list.at(i), name);
    if (!present) list.push(name);
  }
}

void splitNames(char* text, uint32_t count, NameList& names) {
  for (uint32_t j = 0; j < count; ++j) {
    if (text[j] == ' ') text[j] = 0;
  }
  // An empty name (two blanks in a row, an empty text) would be handed to
  // Vulkan as an extension that does not exist, so only real names count.
  if (count > 0 && text[0] != 0) names.push(text);
  for (uint32_t j = 1; j + 1 < count; ++j) {
    if (text[j - 1] == 0 && text[j] != 0) names.push(text + j);
  }
}
