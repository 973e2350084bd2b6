/*
 * Turns finished rows into lines of comma-separated text. A TraceFile is opened, takes rows, and
 * is closed; while its file is null, writing and closing do nothing, so callers need not ask
 * whether tracing is on. The column order is fixed twice, by kTraceHeader and by the order of the
 * appends in writeTraceRow, so both must change together.
 */
#include "trace_rows.h"

#include <cstdlib>
#include <string>

const char* const kTraceEnvironment = "QUOBBIN_LAYER_TRACE";
const char* const kTraceHeader =
    "frame,display_time_ns,should_render,layer_count,right_grip_x,right_grip_y,right_grip_z,right_grip_located,"
    "left_a,left_b,right_a,right_b,left_r,left_g,left_b_ch,left_alpha,right_r,right_g,right_b_ch,right_alpha,"
    "app_us,right_a_active,right_b_active,views_match,end_result";

namespace {

void noteCannotOpen(const char* path) {
  // Static, so one message serves the whole process, whatever path fails later.
  static bool told = false;
  if (told) return;
  told = true;
  std::fprintf(stderr, "XR_APILAYER_QUOBBIN_trace: cannot write the trace file %s\n", path);
}

std::string pixelCells(const Rgba& p) {
  // Three commas keep four empty cells, so later columns do not shift.
  if (!p.present) return ",,,";
  return std::to_string(p.r) + ',' + std::to_string(p.g) + ',' + std::to_string(p.b) + ',' + std::to_string(p.a);
}

// Empty means the app did not read the button in that frame, which is different from 0, read but
// inactive.
std::string activeCell(const ButtonReads& reads, Button button) {
  return reads.read[button] ? (reads.active[button] ? "1" : "0") : "";
}

}  // namespace

void openTraceFile(TraceFile& trace) {
  const char* path = std::getenv(kTraceEnvironment);
  // An unset or empty variable means no trace, without a message.
  if (!path || !*path) return;
  trace.file = std::fopen(path, "w");
  if (!trace.file) {
    noteCannotOpen(path);
    return;
  }
  std::fprintf(trace.file, "%s\n", kTraceHeader);
  std::fflush(trace.file);
}

void closeTraceFile(TraceFile& trace) {
  if (trace.file) std::fclose(trace.file);
  trace.file = nullptr;
}

void writeTraceRow(TraceFile& trace, const TraceRow& row) {
  if (!trace.file) return;
  std::string line = std::to_string(row.frame) + ',' + std::to_string(row.displayTime) + ',' +
                     (row.shouldRender ? "1," : "0,") + std::to_string(row.layerCount) + ',';
  if (row.rightGrip) {
    // Nine significant digits read back as the very float the app was given.
    char cells[96];
    // A float takes at most 15 characters in this format, so the text needs no more than 50 of the
    // 96.
    std::snprintf(cells, sizeof(cells), "%.9g,%.9g,%.9g,1,", static_cast<double>(row.rightGrip->x),
                  static_cast<double>(row.rightGrip->y), static_cast<double>(row.rightGrip->z));
    line += cells;
  } else {
    // The 0 marks an unlocated grip, which zeros in the position cells could not tell from one at
    // the origin.
    line += ",,,0,";
  }
  // Unlike the active cells, an unread button is written as 0 here.
  for (uint32_t b = 0; b < kButtonCount; ++b) line += (row.buttons.read[b] && row.buttons.state[b]) ? "1," : "0,";
  line += pixelCells(row.eyes[0]) + ',' + pixelCells(row.eyes[1]) + ',' + std::to_string(row.appMicroseconds) + ',';
  line += activeCell(row.buttons, kRightA) + ',' + activeCell(row.buttons, kRightB) + ',';
  line += (row.viewsMatch < 0 ? std::string() : std::to_string(row.viewsMatch)) + ',';
  line += std::to_string(static_cast<int64_t>(row.endResult)) + '\n';
  std::fputs(line.c_str(), trace.file);
  // Flushing each row hands it to the system, so it survives if the app crashes.
  std::fflush(trace.file);
}
