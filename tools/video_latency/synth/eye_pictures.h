#pragma once
// The headset's own eye pictures as lens content: a folder of PNG images
// named frame<N>_left.png (as simxr writes them) and a timeline CSV with the
// columns frame and display_time_ns (simxr's trace has both). A frame
// without a picture shows the one before it again.
#include "scene.h"

#include <string>

bool headsetFromEyePictures(const std::string& folder, const std::string& timeline, Headset* out,
                            std::string* error);
