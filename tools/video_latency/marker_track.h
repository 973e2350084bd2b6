#pragma once
// The controller's black marker as the headset shows it in the lens: in
// each frame's lens blocks, the darkest patch against that frame's own lit
// background (red, green, blue or a mix of them), placed to a fraction of a
// block by the centroid of its darkness.
#include "recording.h"

#include <cstddef>

struct MarkerSighting {
  bool seen = false;
  double x = 0.0;  // the centroid, pixels of the frame
  double y = 0.0;
  double mass = 0.0;  // its darkness summed, in blocks of full darkness
  // The lens around it was lit unevenly (the wall of red cubes in front of
  // the green): the darkness is taken against the darker colour only.
  bool uneven = false;
};

MarkerSighting findMarker(const Recording& rec, size_t frame);

// How far off a centroid may be for a marker whose edge crosses blocks, pixels.
double markerError(const Recording& rec, bool uneven);
