/*
 * Parses a comma-separated trace into rows keyed by the header's column names, with an index from
 * frame number to row. readTrace builds the whole Trace; the TraceRow accessors convert cells from
 * text on demand through at(), so an absent column and an empty cell look alike to them. Check
 * error before using the rows, since a malformed line ends the read but leaves the rows before it
 * in place.
 */
#include "tests/xr/simxr_trace.h"

#include <fstream>
#include <sstream>

namespace {

std::vector<std::string> splitCsv(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, ',')) cells.push_back(cell);
  // getline yields nothing after a final comma: without this, "a,b," would give two cells instead
  // of three and fail readTrace's width check.
  if (!line.empty() && line.back() == ',') cells.emplace_back();
  return cells;
}

const std::string kEmpty;

}  // namespace

const std::string& TraceRow::at(const std::string& column) const {
  const auto found = cells.find(column);
  return found == cells.end() ? kEmpty : found->second;
}

int64_t TraceRow::integer(const std::string& column) const {
  const std::string& text = at(column);
  return text.empty() ? 0 : std::stoll(text);
}

std::optional<std::vector<double>> TraceRow::rightGrip() const {
  if (at("right_grip_x").empty()) return std::nullopt;
  return std::vector<double>{std::stod(at("right_grip_x")), std::stod(at("right_grip_y")),
                             std::stod(at("right_grip_z"))};
}

std::optional<Rgba8> TraceRow::eye(const std::string& side) const {
  if (at(side + "_r").empty()) return std::nullopt;
  return Rgba8{static_cast<int>(integer(side + "_r")), static_cast<int>(integer(side + "_g")),
               static_cast<int>(integer(side + "_b_ch")), static_cast<int>(integer(side + "_alpha"))};
}

const TraceRow* Trace::frame(uint64_t n) const {
  const auto found = rowOfFrame.find(n);
  return found == rowOfFrame.end() ? nullptr : &rows[found->second];
}

Trace readTrace(const std::string& path) {
  Trace trace;
  std::ifstream in(path);
  if (!in) {
    trace.error = "cannot open " + path;
    return trace;
  }
  std::string line;
  if (!std::getline(in, line)) {
    trace.error = "empty trace " + path;
    return trace;
  }
  trace.header = splitCsv(line);
  size_t number = 1;
  while (std::getline(in, line)) {
    ++number;
    const std::vector<std::string> cells = splitCsv(line);
    if (cells.size() != trace.header.size()) {
      trace.error = path + ": line " + std::to_string(number) + " has " + std::to_string(cells.size()) + " cells";
      return trace;
    }
    TraceRow row;
    for (size_t i = 0; i < cells.size(); ++i) row.cells[trace.header[i]] = cells[i];
    // The size before the push is the slot this row is about to fill. Should a frame number
    // repeat, the map points to the later row.
    trace.rowOfFrame[row.frame()] = trace.rows.size();
    trace.rows.push_back(std::move(row));
  }
  return trace;
}
