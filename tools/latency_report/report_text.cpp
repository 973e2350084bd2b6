/*
 * Turns a judged run into the printed report and the exit code. writeReport prints the header, two
 * tables cut from the same full rows, a verdict and notes for each measurement, and then the
 * findings about the whole run. The closing result line comes from exitCodeOf, which main also
 * returns, so the text and the exit status agree. Recomputed distances go through
 * consoleNumberText and can be compared by eye with the printed ones.
 */
#include "report_text.h"

#include "console_number.h"
#include "report_words.h"

#include <algorithm>
#include <vector>

namespace {

constexpr const char* kNone = "-";
// rowOf fills cells by their index in this list and the two index lists below select by it, so a
// moved or added name means changing all of them. Each left column must stay directly before its
// right one, because the eye number is added to the left index.
constexpr const char* kColumns[] = {"#",           "start",        "armed",      "drift_printed",
                                    "drift_trace", "move_printed", "move_trace", "moved",
                                    "green_left",  "green_right",  "lag_left",   "lag_right",
                                    "ms_left",     "ms_right",     "false_left", "false_right"};
constexpr size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];
// The report fits a terminal this wide.
constexpr size_t kReportWidth = 100;

std::string orNone(const std::string& s) { return s.empty() ? kNone : s; }

std::vector<std::string> rowOf(const Measurement& m) {
  std::vector<std::string> row(kColumnCount, kNone);
  row[0] = std::to_string(m.number);
  row[1] = std::to_string(m.startFrame);
  // A measurement without an analysis keeps "-" in every later column, as its other fields hold
  // only defaults.
  if (m.end != MeasurementEnd::Analysed) return row;
  row[2] = std::to_string(m.armedFrame);
  row[3] = orNone(m.driftPrinted);
  row[4] = consoleNumberText(static_cast<double>(m.maxDelta));
  row[5] = orNone(m.movePrinted);
  row[6] = consoleNumberText(static_cast<double>(m.threshold));
  if (m.moved) row[7] = std::to_string(m.movedFrame);
  for (int e = 0; e < 2; ++e) {
    const EyeJudgement& j = m.eye[e];
    if (j.green) row[8 + e] = std::to_string(j.greenFrame);
    // A lag needs both a green start and a move to measure from; otherwise its cells keep "-".
    if (j.green && m.moved) {
      row[10 + e] = std::to_string(j.lagFrames);
      row[12 + e] = fixed3(j.lagMs);
    }
    // This is a count, so an analysed measurement shows 0 here rather than "-".
    row[14 + e] = std::to_string(j.falseTriggers.size());
  }
  return row;
}

// The columns of each of the two tables: the move, then the pictures. One
// table of all would be wider than a 100-column terminal; each of these
// fits it with frame numbers of up to seven digits.
constexpr size_t kMoveColumns[] = {0, 1, 2, 3, 4, 5, 6, 7};
// Column 0, the measurement's number, is repeated so that rows of the two tables can be matched.
constexpr size_t kPictureColumns[] = {0, 8, 9, 10, 11, 12, 13, 14, 15};

template <size_t N>
void writeTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows, const size_t (&columns)[N]) {
  // Widths are settled before anything is written, from the heading and every cell of the column.
  size_t width[N];
  for (size_t c = 0; c < N; ++c) {
    width[c] = std::string(kColumns[columns[c]]).size();
    for (const auto& row : rows) width[c] = std::max(width[c], row[columns[c]].size());
  }
  auto line = [&](auto cell) {
    std::string text;
    for (size_t c = 0; c < N; ++c) {
      const std::string value = cell(columns[c]);
      text += value;
      // Each value was measured above, so it is no wider than width[c] and the subtraction cannot
      // wrap. Two blanks separate the columns; the last one is not padded, which avoids trailing
      // blanks.
      if (c + 1 < N) text += std::string(width[c] - value.size() + 2, ' ');
    }
    out << text << '\n';
  };
  line([](size_t c) { return std::string(kColumns[c]); });
  for (const auto& row : rows) line([&](size_t c) { return row[c]; });
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : "; ") + p;
  return text;
}

std::string verdictOf(const Measurement& m, const RunJudgement& run) {
  switch (m.end) {
    case MeasurementEnd::Restarted:
      return "restarted by the press in frame " + std::to_string(m.restartFrame) + " before its analysis";
    case MeasurementEnd::Unfinished:
      return "unfinished: the trace ends at frame " + std::to_string(run.lastFrame) + ", before its analysis";
    case MeasurementEnd::Analysed:
      break;
  }
  if (!m.faults.empty()) return "FAIL: " + joined(m.faults);
  const std::string threshold = consoleNumberText(static_cast<double>(m.threshold));
  // No fault is left at this point, so the false trigger lists are empty and no green started in
  // the watched window.
  if (!m.moved)
    return "ok: no move beyond the threshold (" + threshold + " m) from frame " + std::to_string(m.armedFrame) +
           " to " + std::to_string(m.watchedUntil) + ", and no green";
  // A move without faults means a lag of 0 for both eyes, so the move's frame number serves for
  // both.
  return "ok: both eyes green in frame " + std::to_string(m.movedFrame) +
         ", the move's frame: 0 frames added by the app\n  (its right grip was the first further than " + threshold +
         " m from the reference: " + consoleNumberText(static_cast<double>(m.movedDistance)) + " m)";
}

// One finding after its label ("  note: ", "run: FAIL: "), broken at blanks
// into lines of at most kReportWidth columns, each line after the first
// indented to start under the finding's text. A word wider than the line
// (a long path) stays whole. A line break in the text starts a new line
// that keeps its own leading blanks as its label.
void writeFinding(std::ostream& out, const std::string& label, const std::string& text) {
  std::string lead = label;
  // The <= lets an empty text still print its label, and a text that ends in a line break print
  // one more, empty line.
  for (size_t start = 0; start <= text.size();) {
    // Without a further line break find gives npos, and the minimum turns that into the end of the
    // text.
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string paragraph = text.substr(start, end - start);
    size_t at = 0;
    // The verdict of a passed move has such a second line: its two leading blanks become the lead,
    // and lines wrapped from it are indented by two as well.
    if (start > 0) {
      at = paragraph.find_first_not_of(' ');
      if (at == std::string::npos) at = paragraph.size();
      lead = paragraph.substr(0, at);
    }
    const std::string indent(lead.size(), ' ');
    std::string line = lead;
    bool lineHasWord = false;
    while (at < paragraph.size()) {
      size_t wordEnd = paragraph.find(' ', at);
      if (wordEnd == std::string::npos) wordEnd = paragraph.size();
      const std::string word = paragraph.substr(at, wordEnd - at);
      // At 95 columns a word of four letters still fits, 95 + 1 + 4 = 100, and one of five goes to
      // the next line. Without the lineHasWord test, a word too wide for the line would first push
      // out a line holding nothing but the label or indent.
      if (lineHasWord && line.size() + 1 + word.size() > kReportWidth) {
        out << line << '\n';
        line = indent;
        lineHasWord = false;
      }
      line += (lineHasWord ? " " : "") + word;
      lineHasWord = true;
      // Steps over one blank. Of two blanks in a row the second yields an empty word, which keeps
      // the wider gap within a line.
      at = wordEnd + 1;
    }
    out << line << '\n';
    start = end + 1;
  }
}

}  // namespace

void writeReport(std::ostream& out, const RunJudgement& run, const std::string& tracePath,
                 const std::string* consolePath) {
  out << "trace: " << tracePath << ": " << counted(run.rows, "frame", "frames");
  if (run.rows > 0) out << " (" << run.firstFrame << " to " << run.lastFrame << ")";
  out << ", " << run.rendered << " rendered, display period "
      << (run.periodMs > 0.0 ? fixed3(run.periodMs) + " ms" : std::string("unknown")) << '\n';
  if (consolePath)
    out << "console: " << *consolePath << ": " << counted(run.consoleStarts, "test start", "test starts") << ", "
        << counted(run.consoleMoves, "Required Move", "Required Moves") << '\n';

  if (!run.measurements.empty()) {
    std::vector<std::vector<std::string>> rows;
    for (const Measurement& m : run.measurements) rows.push_back(rowOf(m));
    out << '\n';
    writeTable(out, rows, kMoveColumns);
    out << '\n';
    writeTable(out, rows, kPictureColumns);
    out << "\nlag: frames the app added between the move and the green picture (ms: the same in display\n"
           "     time); not the headset's latency, which only a camera or light sensor can measure\n\n";
  }
  for (const Measurement& m : run.measurements) {
    writeFinding(out, "measurement " + std::to_string(m.number) + ": ", verdictOf(m, run));
    for (const std::string& n : m.notes) writeFinding(out, "  note: ", n);
  }
  // The two reasons differ: either no press was found at all, or each one was restarted or cut off
  // by the end of the trace.
  if (run.analysed == 0)
    out << "no measurement: "
        << (run.measurements.empty() ? "no start press (right A) in a rendered frame"
                                     : "no start press reached its analysis")
        << '\n';
  for (const std::string& f : run.faults) writeFinding(out, "run: FAIL: ", f);
  for (const std::string& n : run.notes) writeFinding(out, "run: note: ", n);

  const int code = exitCodeOf(run);
  out << "result: " << (code == kExitPass ? "PASS" : code == kExitFail ? "FAIL" : "NO MEASUREMENT") << '\n';
}

int exitCodeOf(const RunJudgement& run) {
  // Faults come first: a run with no analysis but with, say, green while no watch was armed exits
  // as failed, not as without a measurement.
  if (hasFaults(run)) return kExitFail;
  return run.analysed == 0 ? kExitNoMeasurement : kExitPass;
}
