#pragma once
// The embedded cue as one converter call over all of its frames makes it,
// as the bank's float samples: the reference that the cue converted slice
// by slice over the mixing passes must equal bit for bit.
#include <vector>

std::vector<float> wholeCueConversion();
