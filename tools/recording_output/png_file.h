#pragma once
// Writes a drawn page as an 8-bit RGB PNG with libpng, at zlib's fastest
// level: the pictures are large and mostly flat, and cairo's own writer
// (zlib's default level, every row filter tried) takes three times as long
// for files a quarter smaller.
#include <cairo.h>

#include <string>

// surface: CAIRO_FORMAT_RGB24, drawing finished.
bool writePngFile(cairo_surface_t* surface, const std::string& path);
