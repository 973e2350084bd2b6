#!/usr/bin/env python3
"""The Windows folder's quobbin.exe does its whole job under Wine.

The run uses a private Xvfb, a private Wine prefix whose registry names the
Windows build of the simulated headset (simxr.dll) as the active OpenXR
runtime, and Wine's ALSA sound driver on a private ALSA configuration whose
default device records everything played into a file (ALSA's file plugin
over its null device), so no sound card is needed.

It checks, in this order:
  - the folder holds quobbin.exe, openxr_loader.dll and its text, and the
    two need nothing beyond Windows' own DLLs, the Vulkan driver's loader
    and the folder's OpenXR loader;
  - start-up shows the box "swapchainImageCount is not 2" (lavapipe gives
    the desktop swapchain at least 3 images) and waits for it; the box is
    dismissed with the Return key, as a person would;
  - a scripted measurement runs through real frames: the cube's colour by
    phase in the trace of the simulated headset, and green first in exactly
    the frame whose right grip position moved further than the printed
    "Required Move" from where it lay at the end of the drift sampling;
  - the console output, redirected to a file, arrives complete: every
    message of the run, whole and in order;
  - the cue requested at the test start reaches WASAPI: the recorded stream
    holds the cue's samples;
  - with --trace-layer, the run goes through the folder's trace layer
    (XR_APILAYER_QUOBBIN_trace.dll): its trace holds the runtime's frames
    with the same display times, located flags and eye colours, and the
    folder's latency-report.exe judges it PASS under Wine.

Every process the test starts (Xvfb, the prefix's wineserver and through it
every Windows process) is ended before it returns.
"""

import argparse
import array
import ctypes
import csv
import io
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import time

# The scenario of the simulated user: a still right controller with a little
# jitter; A pressed at frame 10; a 5 cm move some frames after the drift
# analysis (which comes 601 frames after the press).
PRESS_FRAME = 10
STEP_FRAME = 640
SCENARIO = f"""\
eye 64 64
controllers touch
seed 7
jitter right 0.2 0.05
at {PRESS_FRAME} press right a
at {PRESS_FRAME + 2} release right a
at {STEP_FRAME} step right 0 0 -0.05
"""

# Frames of one test run, counted from the press frame (Motion test
# timeline): 300 settle frames, then 301 samples; the analysis frame is the
# one storing the last sample; the hold lasts 300 frames.
SETTLE_FRAMES = 300
ANALYSIS_AFTER_PRESS = 601
HOLD_FRAMES = 300

# Seconds; generous, since the machine may be busy with other tests. No
# wait goes beyond the whole run's deadline, so the test always ends its
# processes itself, before the test driver's time limit.
START_DEADLINE = 120
RUN_DEADLINE = 300
CUE_DEADLINE = 60  # from the end of the hold on; the cue lasts 3 s
END_DEADLINE = 30
WHOLE_RUN = 600
run_ends_at = time.monotonic() + WHOLE_RUN

WINDOWS_DLLS = {
    "advapi32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll", "oleaut32.dll",
    "shell32.dll", "user32.dll", "ws2_32.dll", "ntdll.dll",
}
AUDIO_DEVICE = "Out: default"  # Wine's name for ALSA's default device
CUE_RATE = 48000
CUE_SECONDS = 3.0


class Failure(Exception):
    pass


def wait_for(what, condition, timeout, still_running=None):
    """Polls condition until it gives a true value; fails after timeout."""
    end = min(time.monotonic() + timeout, run_ends_at)
    while True:
        result = condition()
        if result:
            return result
        if still_running is not None:
            still_running()
        if time.monotonic() > end:
            raise Failure(f"no {what} within {min(timeout, WHOLE_RUN)} s")
        time.sleep(0.1)


def read_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", errors="replace")
    except FileNotFoundError:
        return ""


def imports_of(objdump, path):
    listing = subprocess.run([objdump, "-p", path], check=True, capture_output=True, text=True).stdout
    return {name.lower() for name in re.findall(r"DLL Name: (\S+)", listing)}


def check_folder(folder, objdump):
    for name in ("quobbin.exe", "openxr_loader.dll", "README.txt"):
        if not os.path.isfile(os.path.join(folder, name)):
            raise Failure(f"the Windows folder {folder} has no {name}")
    exe = imports_of(objdump, os.path.join(folder, "quobbin.exe"))
    extra = exe - WINDOWS_DLLS - {"vulkan-1.dll", "openxr_loader.dll"}
    if extra or "openxr_loader.dll" not in exe:
        raise Failure(f"quobbin.exe imports {sorted(exe)}; beyond Windows and the two loaders: {sorted(extra)}")
    loader = imports_of(objdump, os.path.join(folder, "openxr_loader.dll"))
    if loader - WINDOWS_DLLS:
        raise Failure(f"openxr_loader.dll needs DLLs that Windows does not have: {sorted(loader - WINDOWS_DLLS)}")


TRACE_LAYER_FILES = ("XR_APILAYER_QUOBBIN_trace.dll", "XR_APILAYER_QUOBBIN_trace.json", "latency-report.exe")
# The columns both traces share that do not depend on which witness wrote
# them (the layer has the right grip only where the app located it).
SHARED_COLUMNS = ("display_time_ns", "should_render", "layer_count", "right_grip_located",
                  "left_r", "left_g", "left_b_ch", "left_alpha", "right_r", "right_g", "right_b_ch", "right_alpha")


def check_trace_layer_folder(folder, objdump):
    for name in TRACE_LAYER_FILES:
        if not os.path.isfile(os.path.join(folder, name)):
            raise Failure(f"the Windows folder {folder} has no {name}")
    for name in ("XR_APILAYER_QUOBBIN_trace.dll", "latency-report.exe"):
        extra = imports_of(objdump, os.path.join(folder, name)) - WINDOWS_DLLS - {"vulkan-1.dll"}
        if extra:
            raise Failure(f"{name} needs DLLs that Windows does not have: {sorted(extra)}")


def check_layer_trace(layer, runtime):
    """The layer's rows of ended frames against the runtime's rows."""
    ended = {f: row for f, row in layer.rows.items() if int(row["end_result"]) >= 0}
    if sorted(ended) != sorted(runtime.rows):
        missing = sorted(set(runtime.rows) - set(ended))[:10]
        extra = sorted(set(ended) - set(runtime.rows))[:10]
        return [f"the layer's frames differ from the runtime's: missing {missing}, extra {extra}"]
    for f in sorted(ended):
        differing = [c for c in SHARED_COLUMNS if ended[f][c] != runtime.rows[f][c]]
        if differing:
            return [f"frame {f}: the layer's {differing} differ from the runtime's"]
    return []


def windows_path(path):
    # Wine's drive Z: is the Unix root.
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Processes:
    """Xvfb, the prefix's wineserver and the app, each ended by its own id."""

    def __init__(self, work):
        self.work = work
        self.xvfb = None
        self.wineserver = None
        self.app = None
        self.env = None

    def start_display(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.work, "xvfb.log"), "wb"),
            preexec_fn=end_with_this_process)
        os.close(write_end)
        number = b""
        end = time.monotonic() + START_DEADLINE
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, end - time.monotonic()))
            piece = os.read(read_end, 16) if ready else b""
            if not piece:
                raise Failure("Xvfb did not report a display")
            number += piece
        os.close(read_end)
        return ":" + number.decode().strip()

    def wine_environment(self, display):
        home = os.path.join(self.work, "home")
        os.makedirs(home, exist_ok=True)
        env = dict(os.environ)
        env.update({
            "DISPLAY": display,
            "WINEPREFIX": os.path.join(self.work, "prefix"),
            # No Mono or Gecko installers and no desktop menu entries.
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
            "WINEDEBUG": "-all",
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "ALSA_CONFIG_PATH": os.path.join(self.work, "asound.conf"),
        })
        env.pop("XR_RUNTIME_JSON", None)
        self.env = env
        return env

    def start_wineserver(self):
        os.makedirs(self.env["WINEPREFIX"], exist_ok=True)
        # A server of this prefix left by an earlier run of this test.
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL, timeout=END_DEADLINE)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=END_DEADLINE)
        # The Windows processes end with the server.
        self.wineserver = subprocess.Popen(["wineserver", "--foreground", "--persistent"], env=self.env,
                                           preexec_fn=end_with_this_process)

    def wine(self, *args):
        # Into a file, not a pipe: the prefix's services keep running and
        # would hold a pipe open.
        log = os.path.join(self.work, "wine-setup.log")
        with open(log, "ab") as f:
            code = subprocess.run(["wine", *args], env=self.env, stdout=f, stderr=f, timeout=START_DEADLINE).returncode
        if code != 0:
            raise Failure(f"wine {' '.join(args)} failed with code {code}; see {log}")

    def end(self):
        """Ends what was started; returns the ids of processes that had to be killed."""
        if self.wineserver is not None:
            # Ends every Windows process of the prefix, then the server.
            subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL, timeout=END_DEADLINE)
        killed = []
        for process in (self.app, self.wineserver, self.xvfb):
            if process is None or process.poll() is not None:
                continue
            if process is self.xvfb:
                process.terminate()
            try:
                process.wait(timeout=END_DEADLINE)
            except subprocess.TimeoutExpired:
                killed.append(process.pid)
                process.kill()
                process.wait()
        # Wine's own processes detach from the one that started them; as the
        # subreaper of this process they came back here when they ended.
        end = time.monotonic() + END_DEADLINE
        while True:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                return killed
            if pid != 0:
                continue
            if time.monotonic() > end:
                for pid in children_of(os.getpid()):
                    killed.append(pid)
                    os.kill(pid, signal.SIGKILL)
                end = time.monotonic() + END_DEADLINE
            time.sleep(0.1)


def children_of(parent):
    children = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == parent:
            children.append(int(entry))
    return children


def end_with_this_process():
    """Run in a child before it starts: it gets SIGTERM when this process ends,
    however that happens."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def become_subreaper():
    PR_SET_CHILD_SUBREAPER = 36
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise Failure("cannot become the subreaper of the processes Wine starts")


def write_setup(work, manifest, layer_manifest=None):
    with open(os.path.join(work, "scenario.txt"), "w") as f:
        f.write(SCENARIO)
    recording = os.path.join(work, "played.raw")
    if os.path.exists(recording):
        os.remove(recording)
    with open(os.path.join(work, "asound.conf"), "w") as f:
        f.write("pcm.!default {\n  type plug\n  slave.pcm \"recorder\"\n}\n"
                "pcm.recorder {\n  type file\n  slave.pcm \"sink\"\n"
                f"  file \"{recording}\"\n  format \"raw\"\n}}\n"
                "pcm.sink {\n  type null\n}\n")
    runtime = windows_path(manifest).replace("\\", "\\\\")
    with open(os.path.join(work, "setup.reg"), "w") as f:
        f.write("REGEDIT4\n\n"
                "[HKEY_LOCAL_MACHINE\\Software\\Khronos\\OpenXR\\1]\n"
                f"\"ActiveRuntime\"=\"{runtime}\"\n\n"
                "[HKEY_CURRENT_USER\\Software\\Wine\\Drivers]\n"
                "\"Audio\"=\"alsa\"\n\n"
                # The relay channel then logs each message box with its
                # owner, text, caption and buttons.
                "[HKEY_CURRENT_USER\\Software\\Wine\\Debug]\n"
                "\"RelayInclude\"=\"user32.MessageBoxW;user32.MessageBoxA\"\n")
        if layer_manifest:
            # Wine's processes run elevated, so the loader ignores
            # XR_API_LAYER_PATH and finds explicit layers in the registry only.
            layer = windows_path(layer_manifest).replace("\\", "\\\\")
            f.write("\n[HKEY_LOCAL_MACHINE\\Software\\Khronos\\OpenXR\\1\\ApiLayers\\Explicit]\n"
                    f"\"{layer}\"=dword:00000000\n")
    return recording


BOX_CALL = re.compile(r'Call user32\.MessageBox[AW]\((\w+),\w+ L?"(.*?)",\w+ L?"(.*?)",(\w+)\)')
BOX_RETURN = re.compile(r"Ret  user32\.MessageBox[AW]\(\) retval=(\w+)")


class Trace:
    def __init__(self, path):
        self.rows = {}
        text = read_text(path)
        # The last line may still be being written.
        complete = text[: text.rfind("\n") + 1] if "\n" in text else ""
        for row in csv.DictReader(io.StringIO(complete)):
            self.rows[int(row["frame"])] = row

    def last_frame(self):
        return max(self.rows) if self.rows else 0


def colour(row, eye):
    cells = [row[f"{eye}_r"], row[f"{eye}_g"], row[f"{eye}_b_ch"]]
    if "" in cells:
        return "none"
    r, g, b = (int(c) for c in cells)
    high, low = 160, 40
    if r > high and g < low and b < low:
        return "red"
    if g > high and r < low and b < low:
        return "green"
    if b > high and r < low and g < low:
        return "blue"
    if max(r, g, b) < low / 4:
        return "black"
    if max(r, g, b) - min(r, g, b) <= 2 and 10 <= r <= 128:
        return "grey"
    return f"({r},{g},{b})"


def frame_colour(row):
    left, right = colour(row, "left"), colour(row, "right")
    return left if left == right else f"{left}|{right}"


def grip(row):
    return tuple(float(row[f"right_grip_{axis}"]) for axis in "xyz")


def distance(a, b):
    return sum((p - q) ** 2 for p, q in zip(a, b)) ** 0.5


def check_trace(trace, threshold):
    """The cube's colour by phase, and green first in the frame whose pose moved."""
    failures = []
    rows = trace.rows
    press = min((f for f, row in rows.items() if row["right_a"] == "1"), default=None)
    if press != PRESS_FRAME:
        return [f"the trace has A down first in frame {press}, the scenario presses it in frame {PRESS_FRAME}"]
    analysis = press + ANALYSIS_AFTER_PRESS
    frames = range(1, trace.last_frame() + 1)
    missing = [f for f in frames if f not in rows]
    if missing:
        return [f"the trace misses frames {missing[:10]}"]
    unrendered = [f for f in frames if rows[f]["should_render"] != "1" or rows[f]["layer_count"] != "1"]
    if unrendered:
        failures.append(f"frames without the one projection layer: {unrendered[:10]}")

    # The first frame after the analysis whose right grip lies further than
    # the threshold from where it lay in the analysis frame. The app works
    # in single precision, so a distance this close to the threshold could
    # count either way.
    reference = grip(rows[analysis])
    rounding = 1e-8
    moved_surely = next((f for f in frames if f > analysis and distance(grip(rows[f]), reference) > threshold + rounding), None)
    moved_maybe = next((f for f in frames if f > analysis and distance(grip(rows[f]), reference) > threshold - rounding), None)
    green = next((f for f in frames if f > analysis and frame_colour(rows[f]) == "green"), None)
    if green is None or moved_surely is None or not moved_maybe <= green <= moved_surely:
        failures.append(f"first green frame {green}; first frame moved beyond the required move {threshold} "
                        f"from frame {analysis}'s position: {moved_maybe} (surely by {moved_surely})")
        return failures
    if green > STEP_FRAME:
        failures.append(f"first green frame {green} comes after the 5 cm step of frame {STEP_FRAME}")

    expected = {}
    for f in frames:
        if f < press:
            expected[f] = "grey"
        elif f < press + SETTLE_FRAMES:
            expected[f] = "black"
        elif f < analysis:
            expected[f] = "blue"
        elif f < green:
            expected[f] = "red"
        elif f < green + HOLD_FRAMES:
            expected[f] = "green"
        else:
            expected[f] = "grey"
    wrong = [(f, frame_colour(rows[f]), expected[f]) for f in frames if frame_colour(rows[f]) != expected[f]]
    if wrong:
        failures.append("cube colour differs in %d frames, first: %s" %
                        (len(wrong), ", ".join(f"frame {f} {seen} (expected {want})" for f, seen, want in wrong[:8])))
    if trace.last_frame() < green + HOLD_FRAMES:
        failures.append(f"the trace ends at frame {trace.last_frame()}, before the hold's end")
    # The app located the right grip at each frame's predicted display time.
    unlocated = [f for f in range(press, green + 1) if rows[f]["right_grip_located"] != "1"]
    if unlocated:
        failures.append(f"the right grip was not located at the display time in frames {unlocated[:10]}")
    return failures


# The audio thread's messages: the device, its format and the converter's
# bare line break. The console has no lock, so their pieces may fall between
# any two pieces of the main thread's messages.
AUDIO_PIECES = [
    "\nDefault Audio Output Device: ", AUDIO_DEVICE,
    "\nCurrent Audio Format: ", "2", " ch, ", "32", " bit, ", "48000", " Hz",
    "\n",
]

NUMBER = r"-?\d+(?:\.\d+)?"
# The main thread's messages of the run, in order (each begins with a line
# feed; the completion message alone also ends with one).
MAIN_MESSAGES = [
    r"OpenXR API ver: 1\.0\.25",
    r"Runtime: simxr, ver: 0\.1\.0",
    r"System: simxr simulated headset",
    r"Swapchain: 2048x2048, max layers: 16",
    r"Tracking: Orientation 1, Position 1",
    r"Vulkan API Min/Max: 1\.0\.0/1\.3\.0",
    r"Config Views 0",
    r"Resolution,   rec/max: 64x64 / 2048x2048",
    r"Sample Count, rec/max: 1/4",
    r"Config Views 1",
    r"Resolution,   rec/max: 64x64 / 2048x2048",
    r"Sample Count, rec/max: 1/4",
    r"OpenXR Session State Change: \[1\] Idle",
    r"OpenXR Session State Change: \[2\] Ready",
    r"OpenXR: Interaction Profile Changed",
    r"OpenXR Session State Change: \[3\] Synchronized",
    r"OpenXR Session State Change: \[4\] Visible",
    r"OpenXR Session State Change: \[5\] Focused",
    r"Place the controllers on a static surface\.",
    r"Delay over\. Measuring Drift",
    rf"Max Delta from Initial Position: {NUMBER}",
    rf"Required Move: {NUMBER}",
    r"=== Test Complete\. ===",
    r"",
]
MAIN_OUTPUT = re.compile("\n" + "\n".join(MAIN_MESSAGES))


def main_thread_output(text):
    """The text without the audio thread's pieces, when it then is exactly
    the main thread's messages; None otherwise. Each piece is tried at each
    of its places, leftmost first, within a bounded number of tries."""
    tries = 0

    def search(index, start, rest):
        nonlocal tries
        if index == len(AUDIO_PIECES):
            tries += 1
            return rest if MAIN_OUTPUT.fullmatch(rest) else None
        piece = AUDIO_PIECES[index]
        place = rest.find(piece, start)
        while place >= 0 and tries < 20000:
            found = search(index + 1, place, rest[:place] + rest[place + len(piece):])
            if found is not None:
                return found
            place = rest.find(piece, place + 1)
        return None

    return search(0, 0, text)


def check_console(text):
    """Returns the failures and the printed max delta and required move."""
    failures = []
    if main_thread_output(text) is None:
        failures.append("the console output is not the run's messages, whole and in order, with the audio "
                        "thread's beside them; expected main-thread messages:\n" + "\n".join(MAIN_MESSAGES))
    values = [re.search(rf"\n{name}: ({NUMBER})", text) for name in ("Max Delta from Initial Position", "Required Move")]
    if None in values:
        return failures + ["the console output has no drift figures"], None, None
    max_delta, required = (float(v.group(1)) for v in values)
    expected_required = 0.0005 if max_delta < 0.0005 else max_delta * 1.1
    # Both are printed with six fraction digits at most, cut.
    if abs(required - expected_required) > 2e-6:
        failures.append(f"Required Move {required} does not follow from Max Delta {max_delta}")
    return failures, max_delta, required


def cue_span(recording):
    """The recorded samples and the indices of the first and the last
    non-zero one (None while the recording is silent)."""
    with open(recording, "rb") as f:
        data = f.read()
    data = data[: len(data) // 4 * 4]
    samples = array.array("f")
    samples.frombytes(data)
    if not data.strip(b"\0"):
        return samples, None, None
    first = (len(data) - len(data.lstrip(b"\0"))) // 4
    last = (len(data.rstrip(b"\0")) - 1) // 4
    return samples, first, last


def cue_recorded(recording):
    """True once the recording runs a full cue length past its first sound."""
    if not os.path.exists(recording):
        return False
    samples, first, _ = cue_span(recording)
    return first is not None and len(samples) >= first + int(CUE_SECONDS * CUE_RATE) * 2


def check_recording(recording):
    samples, first, last = cue_span(recording)
    failures = []
    span = (last - first) / 2 / CUE_RATE
    if not 1.0 <= span <= CUE_SECONDS:
        failures.append(f"the recorded sound lasts {span:.3f} s, the cue lasts up to {CUE_SECONDS} s")
    loudest = max(abs(x) for x in samples[first:last + 1])
    if not 0.05 <= loudest <= 1.0:
        failures.append(f"the recorded sound peaks at {loudest}")
    # The cue's samples are 16-bit values over 32768, played as they are.
    odd = next((x for x in samples[first:last + 1] if x * 32768 != round(x * 32768)), None)
    if odd is not None:
        failures.append(f"the recorded sound holds {odd!r}, which is not a 16-bit sample of the cue")
    return failures


def judge_layer_trace(processes, folder, work, layer_trace_path, trace_path):
    """Compares the layer's trace with the runtime's and judges it with the
    folder's latency-report.exe while the app still runs (its rows so far)."""
    runtime = Trace(trace_path)
    layer = Trace(layer_trace_path)
    # Rows up to the last frame both have written completely.
    last = min(runtime.last_frame(), layer.last_frame())
    runtime.rows = {f: r for f, r in runtime.rows.items() if f <= last}
    layer.rows = {f: r for f, r in layer.rows.items() if f <= last}
    failures = check_layer_trace(layer, runtime)
    text = read_text(layer_trace_path)
    judged = os.path.join(work, "layer-judged.csv")
    with open(judged, "w", newline="") as f:
        f.write("".join(line for line in text.splitlines(keepends=True)[: len(layer.rows) + 1]))
    report_path = os.path.join(work, "latency-report.txt")
    with open(report_path, "wb") as out:
        code = subprocess.run(["wine", os.path.join(folder, "latency-report.exe"), windows_path(judged)],
                              env=processes.env, stdout=out, stderr=subprocess.STDOUT, cwd=work,
                              timeout=START_DEADLINE).returncode
    report = read_text(report_path)
    if code != 0 or "result: PASS" not in report:
        failures.append(f"latency-report.exe on the layer's trace: exit code {code}\n{report}")
    return failures


def run(args):
    work = os.path.abspath(args.work)
    folder = os.path.abspath(args.folder)
    os.makedirs(work, exist_ok=True)
    become_subreaper()
    for tool in ("wine", "wineserver", "Xvfb", "xdotool", args.objdump):
        if shutil.which(tool) is None:
            raise Failure(f"{tool} is not installed (scripts/install-deps.sh installs it)")
    check_folder(folder, args.objdump)
    if args.trace_layer:
        check_trace_layer_folder(folder, args.objdump)
    layer_manifest = os.path.join(folder, TRACE_LAYER_FILES[1]) if args.trace_layer else None
    recording = write_setup(work, args.manifest, layer_manifest)
    out_path = os.path.join(work, "console.txt")
    err_path = os.path.join(work, "stderr.txt")
    trace_path = os.path.join(work, "trace.csv")
    layer_trace_path = os.path.join(work, "layer.csv")
    for path in (out_path, err_path, trace_path, layer_trace_path):
        if os.path.exists(path):
            os.remove(path)

    processes = Processes(work)
    failures = []
    try:
        env = processes.wine_environment(processes.start_display())
        processes.start_wineserver()
        if not os.path.exists(os.path.join(env["WINEPREFIX"], "system.reg")):
            processes.wine("wineboot", "--init")
        processes.wine("reg", "import", windows_path(os.path.join(work, "setup.reg")))

        app_env = dict(env)
        app_env.update({
            "WINEDEBUG": "-all,+relay",
            "SIMXR_SCENARIO": windows_path(os.path.join(work, "scenario.txt")),
            "SIMXR_TRACE": windows_path(trace_path),
            "SIMXR_UNPACED": "1",
        })
        if args.trace_layer:
            app_env.update({
                "XR_ENABLE_API_LAYERS": "XR_APILAYER_QUOBBIN_trace",
                "QUOBBIN_LAYER_TRACE": windows_path(layer_trace_path),
            })
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            processes.app = subprocess.Popen(["wine", os.path.join(folder, "quobbin.exe")],
                                             cwd=work, env=app_env, stdout=out, stderr=err)

        def still_running():
            if processes.app.poll() is not None:
                raise Failure(f"quobbin.exe ended by itself with code {processes.app.returncode}")

        # Every box of the start-up is read from the relay log and dismissed
        # with Return, until the session runs (the trace begins).
        shown = 0
        while True:
            window = wait_for("box or XR session", lambda: os.path.exists(trace_path) or subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--name", "^Fatal Error$"], env=env, capture_output=True,
                text=True).stdout.split(), START_DEADLINE, still_running)
            if window is True:
                break
            wait_for("relay log line of the box", lambda: len(BOX_CALL.findall(read_text(err_path))) > shown,
                     START_DEADLINE, still_running)
            shown += 1
            # The start-up waits for the box: no session exists yet.
            if os.path.exists(trace_path) or "Session State" in read_text(out_path):
                failures.append("the start-up went on while the box was shown")
            next_press = 0.0

            def dismissed():
                nonlocal next_press
                if len(BOX_RETURN.findall(read_text(err_path))) >= shown:
                    return True
                # Again every two seconds, in case the box took the focus
                # only after the key.
                if time.monotonic() >= next_press:
                    subprocess.run(["xdotool", "windowfocus", "--sync", window[0], "key", "Return"], env=env,
                                   capture_output=True, timeout=END_DEADLINE)
                    next_press = time.monotonic() + 2
                return False

            wait_for("box dismissal", dismissed, START_DEADLINE, still_running)

        # The hold ends 300 frames after the green frame, at the latest 300
        # frames after the step. The console's completion message is written
        # before that frame ends, so the console is complete by then.
        def hold_over():
            trace = Trace(trace_path)
            green = next((f for f in sorted(trace.rows) if f > PRESS_FRAME + ANALYSIS_AFTER_PRESS
                          and frame_colour(trace.rows[f]) == "green"), STEP_FRAME)
            return trace.last_frame() > min(green, STEP_FRAME) + HOLD_FRAMES

        wait_for("trace past the hold", hold_over, RUN_DEADLINE, still_running)
        wait_for("cue in the recorded sound", lambda: cue_recorded(recording), CUE_DEADLINE, still_running)
        console_failures, _, required = check_console(read_text(out_path))
        failures += console_failures
        if required is not None:
            failures += check_trace(Trace(trace_path), required)
        failures += check_recording(recording)
        # The one box of the run: the desktop swapchain's image count, which
        # lavapipe makes at least 3. OK (1) is what the Return key answers.
        expected_box = ("00000000", "swapchainImageCount is not 2", "Fatal Error", "00000000")
        boxes = BOX_CALL.findall(read_text(err_path))
        if boxes != [expected_box]:
            failures.append(f"message boxes (owner, text, caption, type): {boxes}, expected {[expected_box]}")
        answers = BOX_RETURN.findall(read_text(err_path))
        if answers != ["00000001"]:
            failures.append(f"the boxes returned {answers}, expected OK (00000001)")
        if args.trace_layer:
            failures += judge_layer_trace(processes, folder, work, layer_trace_path, trace_path)
    finally:
        killed = processes.end()
    if killed:
        failures.append(f"processes that did not end when the prefix's server was ended: {killed}")

    if failures:
        raise Failure("\n".join(failures))
    trace = Trace(trace_path)
    green = next(f for f in sorted(trace.rows) if f > PRESS_FRAME + ANALYSIS_AFTER_PRESS
                 and frame_colour(trace.rows[f]) == "green")
    print(f"quobbin.exe ran its measurement under Wine: Required Move {required}, green from frame {green}, "
          f"{trace.last_frame()} frames; console, trace and sound in {work}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--folder", required=True, help="the Windows folder (quobbin.exe, openxr_loader.dll)")
    parser.add_argument("--manifest", required=True, help="the Windows simxr_runtime.json")
    parser.add_argument("--work", required=True, help="folder for the prefix, logs and trace")
    parser.add_argument("--objdump", default="x86_64-w64-mingw32-objdump")
    parser.add_argument("--trace-layer", action="store_true",
                        help="run through the folder's trace layer and judge its trace with latency-report.exe")
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("ended by SIGTERM"))
    try:
        run(args)
    except Failure as e:
        print(f"FAILED: {e}")
        work = os.path.abspath(args.work)
        for name in ("console.txt", "stderr.txt"):
            text = read_text(os.path.join(work, name))
            print(f"--- {name} (last 3000 characters)\n{text[-3000:]}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
