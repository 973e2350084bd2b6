// The runtime names every core result and structure type.
#include "error_rules.h"

#include <openxr/openxr_reflection.h>

namespace simxr_test {
namespace {

// Expands the OpenXR reflection lists into tables that pair each value with its spelled name, then
// asks the runtime for the string of each value and compares the two.
template <class E>
struct Named {
  E value;
  const char* name;
};

// The trailing comma lets the list macro's back-to-back expansions form one initializer.
#define SIMXR_NAMED(name, value) {name, #name},
constexpr Named<XrResult> kResults[] = {XR_LIST_ENUM_XrResult(SIMXR_NAMED)};
constexpr Named<XrStructureType> kTypes[] = {XR_LIST_ENUM_XrStructureType(SIMXR_NAMED)};
#undef SIMXR_NAMED

TEST_F(InstanceRules, EveryCoreResultAndStructureTypeHasItsName) {
  char buffer[XR_MAX_RESULT_STRING_SIZE];
  for (const Named<XrResult>& r : kResults) {
    ASSERT_EQ(xrResultToString(h.instance, r.value, buffer), XR_SUCCESS) << r.name;
    EXPECT_STREQ(buffer, r.name);
  }
  char typeBuffer[XR_MAX_STRUCTURE_NAME_SIZE];
  for (const Named<XrStructureType>& t : kTypes) {
    ASSERT_EQ(xrStructureTypeToString(h.instance, t.value, typeBuffer), XR_SUCCESS) << t.name;
    EXPECT_STREQ(typeBuffer, t.name);
  }
  // A value outside the enum still succeeds, and its sign picks the prefix: -987654 is a failure
  // and keeps its minus sign, 987654 a success.
  ASSERT_EQ(xrResultToString(h.instance, static_cast<XrResult>(-987654), buffer), XR_SUCCESS);
  EXPECT_STREQ(buffer, "XR_UNKNOWN_FAILURE_-987654");
  ASSERT_EQ(xrResultToString(h.instance, static_cast<XrResult>(987654), buffer), XR_SUCCESS);
  EXPECT_STREQ(buffer, "XR_UNKNOWN_SUCCESS_987654");
}

}  // namespace
}  // namespace simxr_test
