#!/bin/bash
# The run command with --trace-layer on the simulated headset: the demo runs
# through the layer, and at the end the command prints latency-report's
# judgement of the layer's trace, which passes with 0 frames added.
# Usage: run_command_traced.sh SOURCE_DIR BINARY_DIR WORKDIR
set -u
source_dir=$1
binary_dir=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
fail() {
  echo "FAIL: $*"
  tail -n 40 "$work/output.txt"
  exit 1
}
bash "$source_dir/scripts/run.sh" --simulated --unpaced --trace-layer --binary-dir "$binary_dir" --out "$work/demo" \
  > "$work/output.txt" 2>&1 < /dev/null
status=$?
[ "$status" -eq 0 ] || fail "the run command ended with $status"
[ -s "$work/demo/layer-trace.csv" ] || fail "no layer trace in $work/demo"
# The layer's report comes after the demo's own, and passes.
layer_report=$(sed -n '/^run: the trace layer.s trace: /,$p' "$work/output.txt")
[ -n "$layer_report" ] || fail "no report of the layer's trace"
grep -q "^result: PASS$" <<<"$layer_report" || fail "the layer's trace did not pass"
grep -qE "^1 +45 +646 +0\.000817 " <<<"$layer_report" || fail "the layer's report has not the demo's measurement"
echo "run command: the demo through the trace layer, its trace judged PASS"
