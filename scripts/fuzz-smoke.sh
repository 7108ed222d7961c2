#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short, bounded
# time over its seed corpus (fuzz/corpus/<name> for fuzz_<name>). A target
# without its seed folder fails the run. Usage: scripts/fuzz-smoke.sh [seconds-per-target]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-20}
"$here/scripts/setup.sh" --fuzz
"$here/scripts/build.sh" fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shopt -s nullglob
ran=0
# Leaks inside third-party decoders that never reach our code are listed
# with the sanitizer runs' other suppressions.
export LSAN_OPTIONS=suppressions=$here/scripts/sanitizers/lsan.supp:print_suppressions=0
# A target with an open finding inside a third-party decoder runs in
# scripts/fuzz-long.sh; the smoke run names it and moves on until the reader
# bounds what the decoder allocates.
declare -A known_open=()
for bin in "$here"/build/fuzz/fuzz/fuzz_*; do
  [[ -x $bin ]] || continue
  name=${bin##*/fuzz_}
  if [[ -n ${known_open[$name]:-} ]]; then
    echo "fuzz: $name left out of the smoke run: ${known_open[$name]}"
    continue
  fi
  seeds=$here/fuzz/corpus/$name
  if [[ ! -d $seeds ]]; then
    echo "fuzz: $name has no seed corpus (expected $seeds)"
    exit 1
  fi
  mkdir -p "$work/$name"
  echo "fuzz: $name for ${secs}s"
  # New inputs go to the scratch folder; the seeds in the tree stay as they are.
  "$bin" -max_total_time="$secs" -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 \
    -artifact_prefix="$work/$name-" "$work/$name" "$seeds" 2>"$work/$name.log" || {
    tail -n 60 "$work/$name.log"
    echo "fuzz: $name FAILED"
    exit 1
  }
  ran=$((ran + 1))
done
echo "fuzz: $ran targets ran clean"
