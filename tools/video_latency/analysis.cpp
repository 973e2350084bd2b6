#include "analysis.h"

#include "region_finder.h"
#include "video_reader.h"

#include <cstdio>

namespace {

std::string at(double t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", t);
  return text;
}

bool settleRegions(const AnalysisOptions& o, Analysis* a, Rect* lens, Rect* controller) {
  VideoReader probe;
  if (!probe.open(o.video, o.threads, &a->error)) {
    a->outcome = AnalysisOutcome::Unreadable;
    return false;
  }
  const int w = probe.width(), h = probe.height();
  const char* names[2] = {"lens", "controller"};
  const bool given[2] = {o.lensGiven, o.controllerGiven};
  const Rect rects[2] = {o.lens, o.controller};
  for (int i = 0; i < 2; ++i)
    if (given[i] && !rectInside(rects[i], w, h)) {
      a->outcome = AnalysisOutcome::BadRegion;
      a->error = std::string("the ") + names[i] + " region " + formatRect(rects[i]) + " is not inside the " +
                 std::to_string(w) + "x" + std::to_string(h) + " frame";
      return false;
    }
  *lens = o.lens;
  *controller = o.controller;
  if (o.lensGiven && o.controllerGiven) return true;

  GridStats grid;
  if (!scanGrid(o.video, o.threads, &grid, &a->error)) {
    a->outcome = AnalysisOutcome::Unreadable;
    return false;
  }
  if (!o.lensGiven) {
    if (!pickLens(grid, lens)) {
      a->outcome = AnalysisOutcome::BadRegion;
      a->error = "could not find the lens: no part of the picture turned both strong red and strong green; "
                 "give it with --lens X,Y,W,H";
      return false;
    }
    a->lensFound = true;
  }
  if (!o.controllerGiven) {
    if (!pickController(grid, *lens, controller)) {
      a->outcome = AnalysisOutcome::BadRegion;
      a->error = "could not find the controller: nothing outside the lens moved; give it with --controller X,Y,W,H";
      return false;
    }
    a->controllerFound = true;
  }
  return true;
}

std::string insteadOfGreen(const LensTrial& t, const std::vector<double>& time) {
  if (t.videoEnded) return "the lens never turned green: the video ended while it was red";
  return std::string("the lens never turned green: it turned ") + lensColourName(t.instead) + " at " +
         at(time[t.redLast + 1 < time.size() ? t.redLast + 1 : t.redLast]);
}

}  // namespace

void measureTrials(Analysis* a, double madMultiple) {
  const Recording& rec = a->recording;
  a->lens = analyseLens(rec.time, rec.lensLight);
  std::vector<double> latencies;
  int number = 0;
  for (const LensTrial& lt : a->lens.trials) {
    TrialResult t;
    t.number = ++number;
    t.lens = lt;
    if (!lt.green) {
      t.note = insteadOfGreen(lt, rec.time);
    } else {
      t.motion = findMotionOnset(rec, lt.stillFirst, lt.photonFrame, lt.photonTime, madMultiple);
      if (!t.motion.found) {
        t.note = t.motion.problem;
      } else if (t.motion.time > lt.photonTime) {
        t.note = "the controller was seen moving only " + at(t.motion.time - lt.photonTime) +
                 " after the lens turned green: the camera does not see the motion the headset tracks "
                 "(closer, more light or more contrast on the controller)";
      } else {
        t.measured = true;
        t.latencyMs = (lt.photonTime - t.motion.time) * 1000.0;
        latencies.push_back(t.latencyMs);
      }
    }
    a->trials.push_back(t);
  }
  a->summary = summarise(latencies);
  if (!latencies.empty()) {
    a->outcome = AnalysisOutcome::Measured;
    return;
  }
  a->outcome = AnalysisOutcome::NoTrial;
  if (a->trials.empty()) {
    a->error = "no trial found: the lens never showed red followed by green. It showed " +
               describeRuns(a->lens, rec.time);
  } else {
    a->error = "no trial could be measured (" + std::to_string(a->trials.size()) + " found, see the table)";
  }
}

Analysis analyseVideo(const AnalysisOptions& o) {
  Analysis a;
  Rect lens, controller;
  if (!settleRegions(o, &a, &lens, &controller)) return a;
  if (!recordVideo(o.video, lens, controller, o.threads, &a.recording, &a.error)) {
    a.outcome = AnalysisOutcome::Unreadable;
    return a;
  }
  if (a.recording.frames() < 2) {
    a.outcome = AnalysisOutcome::NoTrial;
    a.error = "no trial found: the video has " + std::to_string(a.recording.frames()) + " frame(s)";
    return a;
  }
  measureTrials(&a, o.madMultiple);
  return a;
}
