/*
 * Checks string equality and the way a list of extension names is built from a text of
 * blank-separated names. The text is split into a temporary list, which is then merged into a list
 * that already holds names, so order, duplicates and capacity all show in the final list. The
 * results are taken out as standard strings and compared after the lists have been released.
 */
#include "render/extension_names.h"

#include "core/arena_string.h"
#include "tests/render/name_list_text.h"
#include "tests/support/memory_arena_once.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(StringsEqual, SameBytesAndSameLength) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"VK_KHR_surface", "VK_KHR_surface", true},
      {"", "", true},
      {"VK_KHR_surface", "VK_KHR_surfac", false},  // b ends first
      {"VK_KHR_surfac", "VK_KHR_surface", false},  // a ends first
      {"", "a", false},
      {"a", "", false},
      {"VK_KHR_surface", "VK_KHR_Surface", false},
  };
  for (const Case& c : cases) EXPECT_EQ(stringsEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

// The runtime's text, split and merged into the instance list as start-up
// does it.
std::vector<std::string> mergedInstanceNames(std::string runtimeText, uint32_t count) {
  ensureMemoryArena();
  NameList list = NameList::create(kExtensionListCapacity);
  list.push("VK_KHR_surface");
  list.push("VK_KHR_xcb_surface");
  ArenaString text = ArenaString::create(kRuntimeTextCapacity);
  // std::string::copy appends no terminator, so the NUL reaches the buffer only as part of the
  // text itself. An empty string writes nothing, and its count of 0 is then all that splitNames
  // has to go by.
  runtimeText.copy(text.data(), runtimeText.size());
  NameList runtime = NameList::create(kRuntimeNameCapacity);
  splitNames(text.data(), count, runtime);
  mergeNames(list, runtime);
  std::vector<std::string> out = names(list);
  runtime.release();
  text.release();
  list.release();
  return out;
}

TEST(RuntimeExtensionNames, SplitAndMergedAfterTheSurfaceExtensions) {
  struct Case {
    const char* label;
    std::string text;  // as the runtime returns it, with its NUL
    uint32_t count;    // includes the NUL
    std::vector<std::string> expected;
  };
  const std::vector<std::string> base = {"VK_KHR_surface", "VK_KHR_xcb_surface"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> all = base;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  // The lengths are passed explicitly because a plain literal would end at its first NUL and lose
  // it: "a b c" is five characters, six with the NUL, which matches the count.
  const Case cases[] = {
      {"three one-letter names", std::string("a b c\0", 6), 6, with({"a", "b", "c"})},
      {"one name", std::string("VK_KHR_external_memory\0", 23), 23, with({"VK_KHR_external_memory"})},
      {"surface already listed", std::string("VK_KHR_surface x\0", 17), 17, with({"x"})},
      {"runtime duplicate", std::string("x y x\0", 6), 6, with({"x", "y"})},
      {"empty text", std::string("\0", 1), 1, base},
      {"two blanks in a row", std::string("a  b\0", 5), 5, with({"a", "b"})},
      {"nothing returned", std::string(), 0, base},
  };
  for (const Case& c : cases) EXPECT_EQ(mergedInstanceNames(c.text, c.count), c.expected) << c.label;
}

TEST(RuntimeExtensionNames, FullListDropsFurtherNames) {
  ensureMemoryArena();
  // One of the two places is taken by "a", so "b" fills the list and "c" finds no room. The source
  // list has space to spare, which makes the merge target the only limit.
  NameList list = NameList::create(2);
  list.push("a");
  NameList extra = NameList::create(4);
  extra.push("b");
  extra.push("c");
  mergeNames(list, extra);
  EXPECT_EQ(names(list), (std::vector<std::string>{"a", "b"}));
  extra.release();
  list.release();
}

}  // namespace
