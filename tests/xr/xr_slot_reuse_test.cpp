// Each image slot's geometry buffer is written only once the slot's last
// submission is known to be done, also for a slot whose fence could not be
// made. The app's Vulkan calls are watched in order (the runtime's and the
// driver's own are not): between a slot's submission and the next mapping
// of its geometry memory there must be a wait that covers the submission,
// on the fence it signals or on the whole queue. The second slot fence the
// app makes is refused.
#include "core/memory_arena.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/stdout_capture.h"
#include "tests/xr/called_from_executable.h"
#include "tests/xr/in_process_app.h"
#include "xr/xr_context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vulkan/vulkan_core.h>

#include <chrono>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

enum class Kind { submit, fenceWait, queueIdle, map };

struct Call {
  Kind kind;
  std::vector<uint64_t> handles;  // command buffers and fence; fences; memory
};

std::mutex logLock;
std::vector<Call> calls;
int slotFencesAsked = 0;

void note(Kind kind, std::vector<uint64_t> handles) {
  std::lock_guard<std::mutex> lock(logLock);
  calls.push_back({kind, std::move(handles)});
}

template <typename Handle>
uint64_t raw(Handle h) {
  return reinterpret_cast<uint64_t>(h);
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// These take the place of the loader's entry points for the whole process.
extern "C" {

VKAPI_ATTR VkResult VKAPI_CALL vkCreateFence(VkDevice device, const VkFenceCreateInfo* info,
                                             const VkAllocationCallbacks* allocator, VkFence* fence) {
  static const auto real = next<PFN_vkCreateFence>("vkCreateFence");
  // The slot fences are the app's unsignalled ones; the desktop's start signalled.
  if (calledFromThisExecutable(__builtin_return_address(0)) && info->flags == 0 && ++slotFencesAsked == 2) {
    *fence = VK_NULL_HANDLE;
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  }
  return real(device, info, allocator, fence);
}

VKAPI_ATTR VkResult VKAPI_CALL vkQueueSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo* submits,
                                             VkFence fence) {
  static const auto real = next<PFN_vkQueueSubmit>("vkQueueSubmit");
  if (calledFromThisExecutable(__builtin_return_address(0))) {
    std::vector<uint64_t> handles = {raw(fence)};
    for (uint32_t i = 0; i < count; ++i)
      for (uint32_t c = 0; c < submits[i].commandBufferCount; ++c) handles.push_back(raw(submits[i].pCommandBuffers[c]));
    note(Kind::submit, handles);
  }
  return real(queue, count, submits, fence);
}

VKAPI_ATTR VkResult VKAPI_CALL vkWaitForFences(VkDevice device, uint32_t count, const VkFence* fences, VkBool32 all,
                                               uint64_t timeout) {
  static const auto real = next<PFN_vkWaitForFences>("vkWaitForFences");
  const VkResult result = real(device, count, fences, all, timeout);
  if (calledFromThisExecutable(__builtin_return_address(0)) && result == VK_SUCCESS) {
    std::vector<uint64_t> handles;
    for (uint32_t i = 0; i < count; ++i) handles.push_back(raw(fences[i]));
    note(Kind::fenceWait, handles);
  }
  return result;
}

VKAPI_ATTR VkResult VKAPI_CALL vkQueueWaitIdle(VkQueue queue) {
  static const auto real = next<PFN_vkQueueWaitIdle>("vkQueueWaitIdle");
  const VkResult result = real(queue);
  if (calledFromThisExecutable(__builtin_return_address(0)) && result == VK_SUCCESS) note(Kind::queueIdle, {});
  return result;
}

VKAPI_ATTR VkResult VKAPI_CALL vkDeviceWaitIdle(VkDevice device) {
  static const auto real = next<PFN_vkDeviceWaitIdle>("vkDeviceWaitIdle");
  const VkResult result = real(device);
  if (calledFromThisExecutable(__builtin_return_address(0)) && result == VK_SUCCESS) note(Kind::queueIdle, {});
  return result;
}

VKAPI_ATTR VkResult VKAPI_CALL vkMapMemory(VkDevice device, VkDeviceMemory memory, VkDeviceSize offset,
                                           VkDeviceSize size, VkMemoryMapFlags flags, void** data) {
  static const auto real = next<PFN_vkMapMemory>("vkMapMemory");
  if (calledFromThisExecutable(__builtin_return_address(0))) note(Kind::map, {raw(memory)});
  return real(device, memory, offset, size, flags, data);
}

}  // extern "C"

namespace {

TEST(XrSlotReuse, AGeometryBufferIsWrittenOnlyAfterItsSlotsLastSubmission) {
  const std::filesystem::path directory = std::filesystem::path(QUOBBIN_TEST_RUNS) / "slot_reuse";
  StdoutCapture console;
  StderrCapture boxes;
  std::string problem;
  // Frames whose end fails are never composed: their images come back with
  // the work on them perhaps still running.
  ASSERT_TRUE(startAppInProcess(directory,
                                "eye 32 32\nimages 3\nat 10 fault xrEndFrame XR_ERROR_RUNTIME_FAILURE once\n"
                                "at 14 fault xrEndFrame XR_ERROR_RUNTIME_FAILURE once\nat 40 session exit\n",
                                problem))
      << problem;
  ASSERT_TRUE(waitForAudioSetUp());
  XrContext& xr = *gMemoryArena.xr;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  uint64_t frames = 0;
  WindowMessage message{};
  while (xr.m_sessionState != XR_SESSION_STATE_EXITING && std::chrono::steady_clock::now() < limit) {
    if (runLoopPass(message).ranFrame) ++frames;
  }
  console.take();
  const std::string errors = boxes.take();
  ASSERT_EQ(xr.m_sessionState, XR_SESSION_STATE_EXITING) << "the session did not exit in time";
  EXPECT_THAT(errors, HasSubstr("Fatal Error: vkCreateFence"));
  ASSERT_EQ(xr.m_swapchainImageCount, 3u);
  EXPECT_EQ(xr.m_slotFences[1], VK_NULL_HANDLE);

  // Replays the app's calls: which slots have a submission not yet waited for.
  std::vector<bool> pending(kXrImageSlots, false);
  std::vector<uint64_t> signals(kXrImageSlots, 0);
  std::vector<int> maps(kXrImageSlots, 0), unsafe(kXrImageSlots, 0);
  auto slotOfCommands = [&](uint64_t h) {
    for (uint32_t s = 0; s < xr.m_swapchainImageCount; ++s)
      if (raw(xr.m_commandBuffers[s]) == h) return static_cast<int>(s);
    return -1;
  };
  auto slotOfMemory = [&](uint64_t h) {
    for (uint32_t s = 0; s < xr.m_swapchainImageCount; ++s)
      if (raw(xr.m_geometryBuffers[s].memory) == h) return static_cast<int>(s);
    return -1;
  };
  for (const Call& call : calls) {
    switch (call.kind) {
      case Kind::submit:
        for (size_t i = 1; i < call.handles.size(); ++i) {
          if (const int s = slotOfCommands(call.handles[i]); s >= 0) {
            pending[s] = true;
            signals[s] = call.handles[0];
          }
        }
        break;
      case Kind::fenceWait:
        for (uint64_t f : call.handles)
          for (uint32_t s = 0; s < kXrImageSlots; ++s)
            if (pending[s] && f != 0 && signals[s] == f) pending[s] = false;
        break;
      case Kind::queueIdle:
        pending.assign(kXrImageSlots, false);
        break;
      case Kind::map:
        if (const int s = slotOfMemory(call.handles[0]); s >= 0) {
          ++maps[s];
          if (pending[s]) ++unsafe[s];
        }
        break;
    }
  }
  stopAppInProcess();
  EXPECT_GT(frames, 30u);
  for (uint32_t s = 0; s < 3; ++s) {
    EXPECT_GT(maps[s], 5) << "slot " << s;
    EXPECT_EQ(unsafe[s], 0) << "slot " << s << ": mapped while its last submission may still run";
  }
}

}  // namespace
