// The embedded SPIR-V modules carry the interfaces the pipelines rely on:
// stage, entry point, names, locations, bindings, push-constant offsets (the
// XR fragment stages have none: the XR layout has only the vertex range), the
// text key's specialisation constants and the multiview capability of the XR
// vertex stages. What the text stage computes is shown by the desktop
// picture test, which draws a glyph through it.
#include "core/resource_reader.h"
#include "render/push_constant_layout.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The numbers below are those of the SPIR-V standard. The magic is compared as a whole word, so a
// module stored in the other byte order fails too.
constexpr uint32_t kMagic = 0x07230203;
constexpr uint32_t kVersion10 = 0x00010000;
constexpr uint32_t kOpName = 5, kOpMemberName = 6, kOpExtension = 10, kOpEntryPoint = 15, kOpCapability = 17,
                   kOpSpecConstant = 50, kOpVariable = 59, kOpDecorate = 71, kOpMemberDecorate = 72;
constexpr uint32_t kStorageClassPushConstant = 9;
constexpr uint32_t kDecorationSpecId = 1, kDecorationArrayStride = 6, kDecorationMatrixStride = 7,
                   kDecorationLocation = 30, kDecorationBinding = 33, kDecorationDescriptorSet = 34,
                   kDecorationOffset = 35;
constexpr uint32_t kCapabilityMultiView = 4439;
constexpr uint32_t kModelVertex = 0, kModelFragment = 4;

// Decodes a SPIR-V string from words[at, end): four characters to a word, lowest byte first, ended
// by a zero byte. "main" is the word 0x6E69616D followed by a zero word. The bound keeps a string
// without its zero byte inside its instruction.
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

// The parts of one module that the test compares, gathered by parse in a single pass. Names lead
// to ids and ids to decorations, so a check can start from a name in the shader source.
struct Module {
  uint32_t magic = 0, version = 0;
  // No real stage, because 0 already means vertex: a module without an entry point must not pass
  // for one.
  uint32_t model = ~0u;
  std::string entry;
  std::set<uint32_t> capabilities;
  std::set<std::string> extensions;
  // A name given to several ids keeps the last one parsed.
  std::map<std::string, uint32_t> ids;                       // name -> id
  std::map<uint32_t, std::map<uint32_t, std::string>> members;  // struct id -> member -> name
  std::map<uint32_t, std::map<uint32_t, uint32_t>> decorations;  // id -> decoration -> value
  // struct id -> member -> decoration -> value
  std::map<uint32_t, std::map<uint32_t, std::map<uint32_t, uint32_t>>> memberDecorations;
  std::set<uint32_t> storageClasses;                   // of every OpVariable
  std::map<uint32_t, uint32_t> specConstants;          // id -> default value (one word)

  // A missing name or decoration makes at() throw std::out_of_range, which GoogleTest reports as a
  // failure of the test; names that may be absent are therefore asserted first.
  uint32_t decoration(const std::string& name, uint32_t which) const {
    return decorations.at(ids.at(name)).at(which);
  }
  uint32_t memberOffset(const std::string& type, uint32_t member) const {
    return memberDecorations.at(ids.at(type)).at(member).at(kDecorationOffset);
  }
};

// Walks the instruction stream and keeps what Module has room for. A resource that is missing or
// shorter than the five-word header gives a default Module, whose magic of 0 fails the test's
// first assertion.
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
    // An instruction's first word holds its length in words, itself included, in the upper half
    // and the opcode in the lower: 0x00040047 is 4 words of opcode 71, OpDecorate.
    const uint32_t count = words[at] >> 16, op = words[at] & 0xFFFF;
    // A length of 0 would keep the loop on the same word for good, and one past the end would read
    // outside the vector; both end the walk with what was gathered so far.
    if (count == 0 || at + count > words.size()) break;
    const size_t end = at + count;
    if (op == kOpName) m.ids[literal(words, at + 2, end)] = words[at + 1];
    if (op == kOpMemberName) m.members[words[at + 1]][words[at + 2]] = literal(words, at + 3, end);
    if (op == kOpCapability) m.capabilities.insert(words[at + 1]);
    // The words after the first are result type, result id and storage class.
    if (op == kOpVariable && count >= 4) m.storageClasses.insert(words[at + 3]);
    // Four words mean a one-word value; wider constants are left out.
    if (op == kOpSpecConstant && count == 4) m.specConstants[words[at + 2]] = words[at + 3];
    if (op == kOpExtension) m.extensions.insert(literal(words, at + 1, end));
    // The name follows the stage and the function id. Interface ids come after it, and literal
    // stops at the zero byte before reaching them.
    if (op == kOpEntryPoint) {
      m.model = words[at + 1];
      m.entry = literal(words, at + 3, end);
    }
    // Decorations without an operand, such as Block, are 3 words long and are passed over; of
    // several operands the first is kept.
    if (op == kOpDecorate && count >= 4) m.decorations[words[at + 1]][words[at + 2]] = words[at + 3];
    if (op == kOpMemberDecorate && count >= 5) m.memberDecorations[words[at + 1]][words[at + 2]][words[at + 3]] = words[at + 4];
    at = end;
  }
  return m;
}

// Where a fragment stage takes `key` from.
enum class Key { pushed, specialised, none };

// What one embedded module is expected to carry; the test derives its remaining expectations from
// these fields.
struct StageCase {
  uint16_t id;
  bool vertex;
  bool multiview;
  Key key;             // fragment stages only
  uint32_t keyOffset;  // pushed keys only
};

// A pushed key sits right behind the desktop vertex stage's matrix.
constexpr uint32_t kKeyOffset = DESKTOP_VERTEX_PUSH_BYTES;

const StageCase kStages[] = {
    {RESOURCE_SHADER_DESKTOP_PLAIN_VERTEX, true, false, Key::none, 0},
    {RESOURCE_SHADER_DESKTOP_PLAIN_FRAGMENT, false, false, Key::pushed, kKeyOffset},
    {RESOURCE_SHADER_DESKTOP_TEXT_VERTEX, true, false, Key::none, 0},
    {RESOURCE_SHADER_DESKTOP_TEXT_FRAGMENT, false, false, Key::pushed, kKeyOffset},
    {RESOURCE_SHADER_XR_PLAIN_VERTEX, true, true, Key::none, 0},
    {RESOURCE_SHADER_XR_PLAIN_FRAGMENT, false, false, Key::none, 0},
    {RESOURCE_SHADER_XR_TEXT_VERTEX, true, true, Key::none, 0},
    {RESOURCE_SHADER_XR_TEXT_FRAGMENT, false, false, Key::specialised, 0},
};

// GoogleTest finds this overload by the argument's type and prints the id in place of the struct's
// raw bytes.
void PrintTo(const StageCase& stage, std::ostream* os) { *os << stage.id; }

class ShaderModule : public ::testing::TestWithParam<StageCase> {};

TEST_P(ShaderModule, CarriesTheInterfaceOfItsStage) {
  const StageCase& c = GetParam();
  const Module m = parse(c.id);
  // Stops here on a module that did not parse, since the lookups below would throw on its empty
  // maps.
  ASSERT_EQ(m.magic, kMagic);
  EXPECT_EQ(m.version, kVersion10);
  EXPECT_EQ(m.entry, "main");
  EXPECT_EQ(m.model, c.vertex ? kModelVertex : kModelFragment);
  EXPECT_EQ(m.capabilities.count(kCapabilityMultiView), c.multiview ? 1u : 0u);
  EXPECT_EQ(m.extensions.count("SPV_KHR_multiview"), c.multiview ? 1u : 0u);

  // Checked for both stages: what the vertex stage writes and the fragment stage reads is matched
  // by location, so the numbers must agree.
  EXPECT_EQ(m.decoration("fragColor", kDecorationLocation), 0u);
  EXPECT_EQ(m.decoration("fragTexCoord", kDecorationLocation), 1u);
  // Vertex stages push their matrix, and of the fragment stages just those with a pushed key have
  // a block.
  const bool pushes = c.vertex || c.key == Key::pushed;
  EXPECT_EQ(m.storageClasses.count(kStorageClassPushConstant), pushes ? 1u : 0u);
  if (!pushes) {
    EXPECT_FALSE(m.ids.count("pushConst"));
    EXPECT_FALSE(m.ids.count("constants"));
  }
  if (c.vertex) {
    ASSERT_TRUE(m.ids.count("pushConst"));
    ASSERT_TRUE(m.ids.count("constants"));
    const uint32_t constants = m.ids.at("constants");
    EXPECT_EQ(m.decoration("inPosition", kDecorationLocation), 0u);
    EXPECT_EQ(m.decoration("inColor", kDecorationLocation), 1u);
    EXPECT_EQ(m.members.at(constants).at(0), "proj");
    EXPECT_EQ(m.memberOffset("constants", 0), 0u);
    // Four 4-byte floats to a column, so a whole 4x4 matrix takes 64 bytes.
    EXPECT_EQ(m.memberDecorations.at(constants).at(0).at(kDecorationMatrixStride), 16u);
    EXPECT_EQ(m.decoration("ubo", kDecorationDescriptorSet), 0u);
    EXPECT_EQ(m.decoration("ubo", kDecorationBinding), 0u);
    EXPECT_EQ(m.members.at(m.ids.at("UniformBufferObject")).at(0), "proj");
    if (c.multiview) {
      // proj is an array of two matrices, one per view.
      bool arrayStride64 = false;
      // The array type is searched for by its stride, 4 columns of 16 bytes, rather than by name;
      // one match among all decorated ids is enough.
      for (const auto& [id, decorations] : m.decorations) {
        const auto it = decorations.find(kDecorationArrayStride);
        if (it != decorations.end() && it->second == 64) arrayStride64 = true;
      }
      EXPECT_TRUE(arrayStride64);
      EXPECT_TRUE(m.ids.count("gl_ViewIndex"));
    }
  } else {
    EXPECT_EQ(m.decoration("outColor", kDecorationLocation), 0u);
    if (c.key == Key::pushed) {
      ASSERT_TRUE(m.ids.count("pushConst"));
      ASSERT_TRUE(m.ids.count("constants"));
      EXPECT_EQ(m.members.at(m.ids.at("constants")).at(0), "key");
      EXPECT_EQ(m.memberOffset("constants", 0), c.keyOffset);
    }
    if (c.key == Key::specialised) {
      // Constant ids 0 to 3 in key order, each 0.0 by default: the key the
      // XR path has always given the text stage.
      const char* components[] = {"keyDistanceOffset", "keyDistanceScale", "keyBackgroundAlpha",
                                  "keyForegroundAlpha"};
      // The index is also the expected constant id, so the order of the names above matters.
      for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(m.ids.count(components[i])) << components[i];
        EXPECT_EQ(m.decoration(components[i], kDecorationSpecId), i) << components[i];
        const auto value = m.specConstants.find(m.ids.at(components[i]));
        ASSERT_NE(value, m.specConstants.end()) << components[i] << " is no specialisation constant";
        EXPECT_EQ(value->second, 0u) << components[i];  // the bits of 0.0f
      }
      EXPECT_TRUE(m.ids.count("key"));
    } else {
      EXPECT_TRUE(m.specConstants.empty());
    }
    EXPECT_EQ(m.decoration("texSampler", kDecorationDescriptorSet), 0u);
    EXPECT_EQ(m.decoration("texSampler", kDecorationBinding), 1u);
  }
}

// Tests are named after the resource id, as in CarriesTheInterfaceOfItsStage/101. GoogleTest needs
// these names to be unique, so an id may stand in kStages once.
INSTANTIATE_TEST_SUITE_P(Embedded, ShaderModule, ::testing::ValuesIn(kStages),
                         [](const ::testing::TestParamInfo<StageCase>& stage) { return std::to_string(stage.param.id); });

}  // namespace
