#pragma once
// Renders a scene's camera frames and encodes them into a file.
#include "scene.h"
#include "video_writer.h"

#include <string>
#include <vector>

bool makeVideo(const std::string& path, const SynthScene& scene, const Headset& headset,
               const std::vector<SynthTruth>& truth, WriterSettings settings, std::string* error);
