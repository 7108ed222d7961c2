#!/usr/bin/env bash
# Runs each reader's libFuzzer target for a given number of executions over
# its seed corpus, one target after the other, and reports per target the
# executions, the time, the peak memory and the findings (crashes, leaks,
# time-outs, memory beyond the limit). Findings are kept in
# build/fuzz-findings/<name>/; new corpus entries in build/fuzz-corpus/<name>/.
# Exits 1 when any target had a finding.
#
# Usage: scripts/fuzz-long.sh [executions-per-target] [name...]
#   executions default 1000000; names as in fuzz/fuzz_<name>.cpp (default all)
# Environment: FUZZ_RSS_LIMIT_MB (default 2048), FUZZ_TIMEOUT seconds per
# input (default 10), FUZZ_MAX_TIME seconds per target (default 0: no limit).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-1000000}
shift || true
"$here/scripts/setup.sh" --fuzz
"$here/scripts/build.sh" fuzz
rss=${FUZZ_RSS_LIMIT_MB:-2048}
timeout=${FUZZ_TIMEOUT:-10}
maxtime=${FUZZ_MAX_TIME:-0}
names=("$@")
if [[ ${#names[@]} -eq 0 ]]; then
  for bin in "$here"/build/fuzz/fuzz/fuzz_*; do
    [[ -x $bin ]] && names+=("${bin##*/fuzz_}")
  done
fi
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/scripts/sanitizers/lsan.supp:print_suppressions=0}
status=0
printf '%-12s %12s %8s %10s %s\n' target executions seconds peak_MB findings
for name in "${names[@]}"; do
  bin=$here/build/fuzz/fuzz/fuzz_$name
  seeds=$here/fuzz/corpus/$name
  [[ -x $bin && -d $seeds ]] || { echo "fuzz-long: no target or seeds for $name"; status=1; continue; }
  corpus=$here/build/fuzz-corpus/$name
  findings=$here/build/fuzz-findings/$name
  log=$here/build/fuzz-findings/$name.log
  mkdir -p "$corpus" "$findings"
  start=$(date +%s)
  rc=0
  # Keep going after a finding so one run counts them all.
  "$bin" -runs="$runs" -max_total_time="$maxtime" -rss_limit_mb="$rss" -malloc_limit_mb="$rss" \
    -timeout="$timeout" -print_final_stats=1 -fork=0 \
    -artifact_prefix="$findings/" "$corpus" "$seeds" >"$log" 2>&1 || rc=$?
  secs=$(($(date +%s) - start))
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  peak=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -n1)
  found=$(find "$findings" -maxdepth 1 -type f | wc -l)
  [[ $rc -ne 0 || $found -ne 0 ]] && status=1
  printf '%-12s %12s %8s %10s %s\n' "$name" "${execs:-?}" "$secs" "${peak:-?}" \
    "$found$([[ $rc -ne 0 ]] && echo " (exit $rc, see $log)")"
done
exit $status
