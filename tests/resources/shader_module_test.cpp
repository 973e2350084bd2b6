// The embedded SPIR-V modules carry the interfaces the pipelines rely on:
// stage, entry point, names, locations, bindings, push-constant offsets and
// the multiview capability of the XR vertex stages.
#include "core/resource_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMagic = 0x07230203;
constexpr uint32_t kVersion10 = 0x00010000;
constexpr uint32_t kOpName = 5, kOpMemberName = 6, kOpExtension = 10, kOpEntryPoint = 15, kOpCapability = 17,
                   kOpDecorate = 71, kOpMemberDecorate = 72;
constexpr uint32_t kDecorationArrayStride = 6, kDecorationMatrixStride = 7, kDecorationLocation = 30,
                   kDecorationBinding = 33, kDecorationDescriptorSet = 34, kDecorationOffset = 35;
constexpr uint32_t kCapabilityMultiView = 4439;
constexpr uint32_t kModelVertex = 0, kModelFragment = 4;

std::string literal(const std::vector<uint32_t>& words, size_t at, size_t end) {
  std::string text;
  for (size_t i = at; i < end; ++i) {
    for (int b = 0; b < 4; ++b) {
      const char c = static_cast<char>((words[i] >> (8 * b)) & 0xFF);
      if (c == 0) return text;
      text.push_back(c);
    }
  }
  return text;
}

struct Module {
  uint32_t magic = 0, version = 0;
  uint32_t model = ~0u;
  std::string entry;
  std::set<uint32_t> capabilities;
  std::set<std::string> extensions;
  std::map<std::string, uint32_t> ids;                       // name -> id
  std::map<uint32_t, std::map<uint32_t, std::string>> members;  // struct id -> member -> name
  std::map<uint32_t, std::map<uint32_t, uint32_t>> decorations;  // id -> decoration -> value
  std::map<uint32_t, std::map<uint32_t, std::map<uint32_t, uint32_t>>> memberDecorations;

  uint32_t decoration(const std::string& name, uint32_t which) const {
    return decorations.at(ids.at(name)).at(which);
  }
  uint32_t memberOffset(const std::string& type, uint32_t member) const {
    return memberDecorations.at(ids.at(type)).at(member).at(kDecorationOffset);
  }
};

Module parse(uint16_t id) {
  ResourceReader reader;
  reader.open(id);
  std::vector<uint32_t> words(reader.size / 4);
  reader.read(words.data(), words.size() * 4);
  Module m;
  if (words.size() < 5) return m;
  m.magic = words[0];
  m.version = words[1];
  for (size_t at = 5; at < words.size();) {
    const uint32_t count = words[at] >> 16, op = words[at] & 0xFFFF;
    if (count == 0 || at + count > words.size()) break;
    const size_t end = at + count;
    if (op == kOpName) m.ids[literal(words, at + 2, end)] = words[at + 1];
    if (op == kOpMemberName) m.members[words[at + 1]][words[at + 2]] = literal(words, at + 3, end);
    if (op == kOpCapability) m.capabilities.insert(words[at + 1]);
    if (op == kOpExtension) m.extensions.insert(literal(words, at + 1, end));
    if (op == kOpEntryPoint) {
      m.model = words[at + 1];
      m.entry = literal(words, at + 3, end);
    }
    if (op == kOpDecorate && count >= 4) m.decorations[words[at + 1]][words[at + 2]] = words[at + 3];
    if (op == kOpMemberDecorate && count >= 5) m.memberDecorations[words[at + 1]][words[at + 2]][words[at + 3]] = words[at + 4];
    at = end;
  }
  return m;
}

struct StageCase {
  uint16_t id;
  bool vertex;
  bool multiview;
  uint32_t keyOffset;  // fragment stages only
};

const StageCase kStages[] = {
    {101, true, false, 0},  {102, false, false, 64},  {103, true, false, 0},  {104, false, false, 64},
    {111, true, true, 0},   {112, false, false, 128}, {113, true, true, 0},   {114, false, false, 128},
};

void PrintTo(const StageCase& stage, std::ostream* os) { *os << stage.id; }

class ShaderModule : public ::testing::TestWithParam<StageCase> {};

TEST_P(ShaderModule, CarriesTheInterfaceOfItsStage) {
  const StageCase& c = GetParam();
  const Module m = parse(c.id);
  ASSERT_EQ(m.magic, kMagic);
  EXPECT_EQ(m.version, kVersion10);
  EXPECT_EQ(m.entry, "main");
  EXPECT_EQ(m.model, c.vertex ? kModelVertex : kModelFragment);
  EXPECT_EQ(m.capabilities.count(kCapabilityMultiView), c.multiview ? 1u : 0u);
  EXPECT_EQ(m.extensions.count("SPV_KHR_multiview"), c.multiview ? 1u : 0u);

  EXPECT_EQ(m.decoration("fragColor", kDecorationLocation), 0u);
  EXPECT_EQ(m.decoration("fragTexCoord", kDecorationLocation), 1u);
  ASSERT_TRUE(m.ids.count("pushConst"));
  ASSERT_TRUE(m.ids.count("constants"));
  const uint32_t constants = m.ids.at("constants");
  if (c.vertex) {
    EXPECT_EQ(m.decoration("inPosition", kDecorationLocation), 0u);
    EXPECT_EQ(m.decoration("inColor", kDecorationLocation), 1u);
    EXPECT_EQ(m.members.at(constants).at(0), "proj");
    EXPECT_EQ(m.memberOffset("constants", 0), 0u);
    EXPECT_EQ(m.memberDecorations.at(constants).at(0).at(kDecorationMatrixStride), 16u);
    EXPECT_EQ(m.decoration("ubo", kDecorationDescriptorSet), 0u);
    EXPECT_EQ(m.decoration("ubo", kDecorationBinding), 0u);
    EXPECT_EQ(m.members.at(m.ids.at("UniformBufferObject")).at(0), "proj");
    if (c.multiview) {
      // proj is an array of two matrices, one per view.
      bool arrayStride64 = false;
      for (const auto& [id, decorations] : m.decorations) {
        const auto it = decorations.find(kDecorationArrayStride);
        if (it != decorations.end() && it->second == 64) arrayStride64 = true;
      }
      EXPECT_TRUE(arrayStride64);
      EXPECT_TRUE(m.ids.count("gl_ViewIndex"));
    }
  } else {
    EXPECT_EQ(m.decoration("outColor", kDecorationLocation), 0u);
    EXPECT_EQ(m.members.at(constants).at(0), "key");
    EXPECT_EQ(m.memberOffset("constants", 0), c.keyOffset);
    EXPECT_EQ(m.decoration("texSampler", kDecorationDescriptorSet), 0u);
    EXPECT_EQ(m.decoration("texSampler", kDecorationBinding), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Embedded, ShaderModule, ::testing::ValuesIn(kStages),
                         [](const ::testing::TestParamInfo<StageCase>& stage) { return std::to_string(stage.param.id); });

TEST(ShaderModule, TextFragmentsComputeTheGlyphOpacityThroughMedian) {
  for (uint16_t id : {uint16_t{104}, uint16_t{114}}) {
    const Module m = parse(id);
    // glslang names functions with their parameter signature, e.g. "median(f1;f1;f1;".
    bool hasMedian = false;
    for (const auto& [name, unused] : m.ids) hasMedian = hasMedian || name.rfind("median(", 0) == 0;
    EXPECT_TRUE(hasMedian) << id;
    for (const char* name : {"color", "bgColor", "fgColor", "msd", "sd", "sdRemapped", "sdAdjusted", "opacity"})
      EXPECT_TRUE(m.ids.count(name)) << id << " lacks " << name;
  }
}

}  // namespace
