// latency-report: judges a run traced by the simulated headset. For every
// measurement it recomputes the threshold from the positions handed to the
// app, finds the first frame whose pose moved beyond it and compares it with
// the first frame each eye's picture turned green.
#include "console_log.h"
#include "judge.h"
#include "report_text.h"
#include "trace_reader.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// The exit codes listed here have to stay in step with what main and exitCodeOf return.
constexpr const char* kUsage =
    "usage: latency-report [--console CONSOLE.txt] TRACE.csv\n"
    "  TRACE.csv              a run's trace: the trace layer's (QUOBBIN_LAYER_TRACE), on any\n"
    "                         runtime, or the simulated headset's own (SIMXR_TRACE)\n"
    "  --console CONSOLE.txt  Quobbin's console output of the same run: its test starts\n"
    "                         and printed numbers are checked against the trace too\n"
    "exit code: 0 every measurement passed, 1 a measurement failed, 2 a usage error or\n"
    "an unreadable file, 3 the trace holds no measurement\n";

int usageError(const std::string& problem) {
  std::cerr << "latency-report: " << problem << "\n" << kUsage;
  return kExitBadInput;
}

// Binary mode keeps line endings as they are in the file. If the file cannot be opened, text is
// left unchanged.
bool readWhole(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string tracePath, consolePath;
  bool haveConsole = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return kExitPass;
    } else if (arg == "--console") {
      // The next argument is taken as the file whatever it looks like, even if it starts with a
      // dash.
      if (i + 1 >= argc) return usageError("--console needs a file");
      if (haveConsole) return usageError("one --console at a time");
      consolePath = argv[++i];
      // A flag of its own, because an empty path given after --console still counts as given and
      // then fails on opening.
      haveConsole = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return usageError("unknown option " + arg);
    } else if (!tracePath.empty()) {
      return usageError("one trace at a time");
    } else {
      tracePath = arg;
    }
  }
  // An empty argument also ends here, since it leaves tracePath empty.
  if (tracePath.empty()) return usageError("no trace given");

  std::string traceText, consoleText;
  if (!readWhole(tracePath, traceText)) {
    std::cerr << "latency-report: cannot open " << tracePath << "\n";
    return kExitBadInput;
  }
  if (haveConsole && !readWhole(consolePath, consoleText)) {
    std::cerr << "latency-report: cannot open " << consolePath << "\n";
    return kExitBadInput;
  }
  std::vector<TraceFrame> trace;
  std::string error;
  if (!readTrace(traceText, trace, error)) {
    std::cerr << "latency-report: " << tracePath << ": " << error << "\n";
    return kExitBadInput;
  }
  // Without a single picture, every detected move would be reported as never green, which says
  // nothing about the app. Such a trace is therefore refused as bad input. A trace with no rows is
  // let through, and its report ends as no measurement.
  bool anyPicture = false;
  for (const TraceFrame& f : trace) anyPicture = anyPicture || f.eye[0].present || f.eye[1].present;
  if (!trace.empty() && !anyPicture) {
    std::cerr << "latency-report: " << tracePath
              << ": no frame has a centre pixel (nothing submitted, or a format the headset does not read back)\n";
    return kExitBadInput;
  }

  // Without --console the text is empty and so is the log. The null pointer in the next call, not
  // the empty log, makes judgeRun leave out the console checks; an empty log would count as zero
  // test starts.
  const ConsoleLog console = readConsoleLog(consoleText);
  const RunJudgement run = judgeRun(trace, haveConsole ? &console : nullptr);
  writeReport(std::cout, run, tracePath, haveConsole ? &consolePath : nullptr);
  return exitCodeOf(run);
}
