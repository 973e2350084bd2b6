#pragma once
// What both tools' pictures are drawn with on cairo: a white page written out
// as PNG, colours, text, and a number printed into a label.
#include <cairo.h>

#include <string>

struct Colour {
  double r, g, b;
};

void setColour(cairo_t* cr, Colour c);
// Sans-serif text whose baseline starts at (x, y).
void drawText(cairo_t* cr, double x, double y, const std::string& text, double size, Colour colour,
              bool bold = false);

// One number in a printf format, as text.
std::string formatted(const char* format, double v);

// A white page to draw on, and writing it out as PNG (which ends it).
struct Page {
  cairo_surface_t* surface;
  cairo_t* cr;
};
Page startPage(int width, int height);
bool finishPage(Page page, const std::string& path);
