#pragma once
// A NameList as strings, to compare and print.
#include "render/extension_names.h"

#include <string>
#include <vector>

inline std::vector<std::string> names(NameList& list) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < list.size(); ++i) out.emplace_back(*list.at(i));
  return out;
}
