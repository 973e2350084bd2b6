#include "latency_fixture.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

const char* const kTraceCsvHeader =
    "frame,display_time_ns,should_render,layer_count,right_grip_x,right_grip_y,right_grip_z,right_grip_located,"
    "left_a,left_b,right_a,right_b,left_r,left_g,left_b_ch,left_alpha,right_r,right_g,right_b_ch,right_alpha,"
    "app_us";

TraceBuilder::TraceBuilder(uint64_t count, std::array<float, 3> rest) {
  for (uint64_t f = 1; f <= count; ++f) {
    TraceRow row;
    row.frame = f;
    row.displayTimeNs = 1000000000ull + f * kFramePeriodNs;
    row.grip = rest;
    row.eye[0] = row.eye[1] = kGreyPixel;
    rows_.push_back(row);
  }
}

void TraceBuilder::press(uint64_t frame, uint64_t held) {
  for (uint64_t f = frame; f < frame + held && f <= rows_.size(); ++f) at(f).rightA = true;
}

void TraceBuilder::move(uint64_t frame, std::array<float, 3> by) {
  for (uint64_t f = frame; f <= rows_.size(); ++f)
    for (int i = 0; i < 3; ++i) at(f).grip[i] += by[i];
}

void TraceBuilder::place(uint64_t frame, std::array<float, 3> where) { at(frame).grip = where; }

void TraceBuilder::lose(uint64_t first, uint64_t last) {
  for (uint64_t f = first; f <= last; ++f) at(f).tracked = at(f).located = false;
}

void TraceBuilder::skipRendering(uint64_t first, uint64_t count) {
  for (uint64_t f = first; f < first + count; ++f) {
    at(f).rendered = false;
    at(f).eye[0] = at(f).eye[1] = std::nullopt;
  }
}

void TraceBuilder::paint(uint64_t press, std::array<uint64_t, 2> green) {
  for (int e = 0; e < 2; ++e) {
    int sincePress = 0, sinceGreen = 0;
    for (uint64_t f = press; f <= rows_.size(); ++f) {
      TraceRow& row = at(f);
      if (!row.rendered) continue;
      ++sincePress;
      if (green[e] != 0 && f >= green[e]) ++sinceGreen;
      Rgb c = sincePress <= kSettle ? kBlackPixel : sincePress <= kSettle + kBlue ? kBluePixel : kRedPixel;
      if (sinceGreen > 0) c = sinceGreen <= kHold ? kGreenPixel : kGreyPixel;
      row.eye[e] = c;
    }
  }
}

void TraceBuilder::setEyes(uint64_t first, uint64_t last, Rgb colour) {
  for (uint64_t f = first; f <= last; ++f) at(f).eye[0] = at(f).eye[1] = colour;
}

uint64_t TraceBuilder::renderedFrame(uint64_t from, int count) const {
  for (uint64_t f = from; f <= rows_.size(); ++f)
    if (rows_[f - 1].rendered && --count == 0) return f;
  return 0;
}

std::string TraceBuilder::csv() const {
  std::ostringstream out;
  out << kTraceCsvHeader << '\n';
  char number[32];
  for (const TraceRow& r : rows_) {
    out << r.frame << ',' << r.displayTimeNs << ',' << (r.rendered ? 1 : 0) << ',' << (r.rendered ? 1 : 0) << ',';
    for (float v : r.grip) {
      std::snprintf(number, sizeof number, "%.9g", static_cast<double>(v));
      out << (r.tracked ? number : "") << ',';
    }
    out << (r.located ? 1 : 0) << ",0,0," << (r.rightA ? 1 : 0) << ",0,";
    for (const std::optional<Rgb>& e : r.eye) {
      if (e)
        out << int{e->r} << ',' << int{e->g} << ',' << int{e->b} << ",255,";
      else
        out << ",,,,";
    }
    out << "120\n";
  }
  return out.str();
}

std::string testWorkDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  const std::filesystem::path dir = std::filesystem::path(LATENCY_REPORT_WORK_DIR) / name;
  // Emptied once per test: later runs of the same test keep what earlier ones wrote.
  static std::string current;
  if (current != name) std::filesystem::remove_all(dir);
  current = name;
  std::filesystem::create_directories(dir);
  return dir.string();
}

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ReportRun runLatencyReport(const std::string& trace, const std::optional<std::string>& console,
                           const std::vector<std::string>& extraArgs) {
  const std::string dir = testWorkDir();
  const std::string tracePath = dir + "/trace.csv", consolePath = dir + "/console.txt";
  std::ofstream(tracePath, std::ios::binary) << trace;
  std::string command = std::string("'") + LATENCY_REPORT_PATH + "'";
  if (console) {
    std::ofstream(consolePath, std::ios::binary) << *console;
    command += " --console '" + consolePath + "'";
  }
  for (const std::string& a : extraArgs) command += " '" + a + "'";
  command += " '" + tracePath + "' >'" + dir + "/stdout' 2>'" + dir + "/stderr'";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(dir + "/stdout"), readFile(dir + "/stderr")};
}

std::string unwrappedReport(const std::string& out) {
  constexpr size_t kContinuationIndent = 8;
  std::string text;
  for (size_t at = 0; at < out.size();) {
    const size_t blanks = out.find_first_not_of(' ', at + 1) - (at + 1);
    if (out[at] == '\n' && blanks >= kContinuationIndent && at + 1 + blanks < out.size()) {
      text += ' ';
      at += 1 + blanks;
    } else {
      text += out[at++];
    }
  }
  return text;
}

std::string consoleOfMeasurement(const std::string& drift, const std::string& move) {
  return "\nPlace the controllers on a static surface.\nDelay over. Measuring Drift"
         "\nMax Delta from Initial Position: " +
         drift + "\nRequired Move: " + move;
}
