#pragma once
// The one CSV field that needs more than printf: free text, which may hold
// commas (the trials' notes do).
#include <string>

// text as one quoted CSV field: in double quotes, a quote inside doubled.
std::string csvQuoted(const std::string& text);
