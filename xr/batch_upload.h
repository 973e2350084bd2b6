#pragma once
// The copy of a frame's geometry into its image slot's host-visible buffer.
#include "motion/cube_batch.h"
#include "render/vulkan_records.h"

#include <cstdint>

// Indices to offset 0, vertices right behind. Returns the index count to
// draw: 0 when the buffer could not be mapped, so the pass only clears.
uint32_t uploadBatch(const BufferRecord& geometry, CubeBatch& batch);
