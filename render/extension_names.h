#pragma once
// Extension-name lists: the comparison, the merge of the runtime's names
// into the system's own, and the split of the runtime's space-separated text.
#include "core/arena_array.h"

#include <cstdint>

using NameList = ArenaArray<const char*>;

constexpr uint32_t kExtensionListCapacity = 64;
constexpr uint32_t kRuntimeNameCapacity = 32;
constexpr uint16_t kRuntimeTextCapacity = 1024;

// True when both NUL-terminated strings have the same bytes and length.
bool stringsEqual(const char* a, const char* b);

// Appends each name of extra that is not yet in list (extra's own
// duplicates included), keeping list's order.
void mergeNames(NameList& list, NameList& extra);

// Turns the first count characters of text (count includes the terminating
// NUL) into separate names by replacing blanks with NUL, and pushes a
// pointer to each non-empty name.
void splitNames(char* text, uint32_t count, NameList& names);
