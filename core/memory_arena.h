#pragma once
// The process's three reservations: the 2 MiB block of singleton records,
// the short region (last in, first out) and the long region (never given back).
#include <vulkan/vulkan_core.h>

#include <cstdint>

struct AppWindow;
struct Renderer;
struct XrContext;
struct ShortArena;
struct LongArena;
struct TextureStore;
struct AudioEngine;

struct MemoryArena {
  AppWindow* window;
  Renderer* renderer;
  VkPhysicalDeviceMemoryProperties* memoryProperties;
  XrContext* xr;
  ShortArena* shortArena;
  LongArena* longArena;
  TextureStore* desktopTexture;
  AudioEngine* audio;

  // The very first step of start-up; afterwards every record exists,
  // zero-filled. Ends the process with exit code 1 when a reservation fails.
  void init(uint32_t shortMiB, uint32_t longMiB);
};

extern MemoryArena gMemoryArena;

constexpr uint64_t kSingletonBlockBytes = 2097152;
constexpr uint32_t kShortArenaEntries = 128;
constexpr uint32_t kLongArenaEntries = 512;
