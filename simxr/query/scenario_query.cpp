// simxr-scenario: reads a scenario file with the simulated headset's own
// parser and prints what the scripts around a run need of it, in a fixed
// form of one fact a line, so that no script reads the scenario's format
// itself.
#include "scenario.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// A file that cannot be opened shares the usage code; 2 is kept for a file that opened but did not
// parse, so a script can tell them apart.
constexpr int kExitUsage = 1;
constexpr int kExitBadScenario = 2;

constexpr const char* kUsage =
    "usage: simxr-scenario SCENARIO\n"
    "Prints, one a line, in this order:\n"
    "  refresh HZ                 the display's refresh rate\n"
    "  eye WIDTH HEIGHT           the recommended eye image size (left eye)\n"
    "  press HAND BUTTON FRAME    each press (left|right, a|b), in frame order\n"
    "  move HAND FRAME RAMP       each scripted move; RAMP 0 for a step\n"
    "  session_exit FRAME         the first 'session exit', if there is one\n"
    "exit code: 0 read, 1 a usage error or a file that cannot be opened, 2 a bad\n"
    "scenario (reported as simxr reports it: FILE:LINE: reason)\n";

// Any index other than Left's gives "right".
const char* handName(int hand) { return hand == static_cast<int>(simxr::Hand::Left) ? "left" : "right"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  // An argument starting with a dash is taken for an option, so a scenario whose file name starts
  // with one has to be given as ./-name.
  if (argc != 2 || argv[1][0] == '-') {
    std::cerr << "simxr-scenario: " << (argc != 2 ? "one scenario file" : "unknown option") << "\n" << kUsage;
    return kExitUsage;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "simxr-scenario: cannot open " << argv[1] << "\n";
    return kExitUsage;
  }
  const simxr::ParseOutcome parsed = simxr::parseScenario(in);
  if (!parsed.scenario) {
    // The prefix is simxr, not this tool's name, to match the simulator's own report.
    std::cerr << "simxr: " << argv[1] << ":" << parsed.errorLine << ": " << parsed.error << "\n";
    return kExitBadScenario;
  }
  const simxr::Scenario& s = *parsed.scenario;
  char refresh[32];
  // The %g form drops trailing zeros: 90.0 prints as 90 and 72.5 as 72.5.
  std::snprintf(refresh, sizeof refresh, "%g", s.headset.refreshHz);
  std::cout << "refresh " << refresh << "\n";
  std::cout << "eye " << s.headset.eyeWidth << " " << s.headset.eyeHeight << "\n";
  // Output is grouped by hand: one hand's presses are all printed, in the order the scenario holds
  // them, before the next hand's.
  for (int hand = 0; hand < simxr::kHandCount; ++hand) {
    for (const simxr::ButtonChange& change : s.hands[hand].buttons) {
      // The list holds both directions of a button; releases are not reported.
      if (!change.down) continue;
      std::cout << "press " << handName(hand) << " " << (change.button == simxr::Button::A ? "a" : "b") << " "
                << change.frame << "\n";
    }
  }
  for (int hand = 0; hand < simxr::kHandCount; ++hand) {
    for (const simxr::Motion& motion : s.hands[hand].motions) {
      std::cout << "move " << handName(hand) << " " << motion.frame << " " << motion.rampFrames << "\n";
    }
  }
  // Other session cues are passed over, and the search ends at the first exit. Without one, no
  // line is printed and the exit code is still 0.
  for (const simxr::TimedSessionCue& cue : s.sessionCues) {
    if (cue.cue == simxr::SessionCue::Exit) {
      std::cout << "session_exit " << cue.frame << "\n";
      break;
    }
  }
  return 0;
}
