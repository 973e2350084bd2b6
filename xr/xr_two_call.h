#pragma once
// OpenXR's two-call enumerations: one call for the count, one for up to
// that many records.
#include "core/arena_array.h"
#include "xr/xr_result_report.h"

#include <openxr/openxr.h>

#include <cstdint>

// What an enumeration reports when one of its calls fails; a null text:
// that call's result is not looked at.
struct TwoCallTexts {
  const char* countFailed;
  const char* listFailed;
};

template <typename T>
struct TwoCallList {
  ArenaArray<T> records;  // count: the records the second call filled, when it succeeded
  uint32_t asked;         // the first call's count
  uint32_t returned;      // the second call's
};

// `call(capacity, &countOutput, records)` is the enumeration function with
// its leading arguments bound. Both calls are always made. The array holds
// at least `minimum` records, every one zeroed and, for a structure, of
// `type`, so that a caller reading `minimum` of them never reads past it.
template <typename T, typename Call>
TwoCallList<T> enumerateTwoCall(Call call, const TwoCallTexts& texts, XrStructureType type = XR_TYPE_UNKNOWN,
                                uint32_t minimum = 0) {
  TwoCallList<T> list{};
  const XrResult counted = call(0, &list.asked, nullptr);
  if (texts.countFailed != nullptr) xrSucceeded(counted, texts.countFailed);
  list.records = ArenaArray<T>::create(list.asked < minimum ? minimum : list.asked);
  list.records.clear();
  if constexpr (requires(T record) { record.type = type; }) {
    for (uint32_t i = 0; i < list.records.capacity; ++i) list.records.at(i)->type = type;
  }
  const XrResult listed = call(list.asked, &list.returned, list.records.data());
  const bool filled = texts.listFailed != nullptr ? xrSucceeded(listed, texts.listFailed) : XR_SUCCEEDED(listed);
  if (filled) list.records.count = list.returned < list.asked ? list.returned : list.asked;
  return list;
}
