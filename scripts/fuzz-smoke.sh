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
# Targets with an open finding inside a third-party decoder: libpng and libheif
# allocate more than 2 GiB for some files of a few hundred bytes before they
# fail. They run in scripts/fuzz-long.sh; the smoke run names them and moves on
# until the readers bound those allocations.
declare -A known_open=(
  [png]="libpng allocates over 2 GiB for some tiny files (reader must set its chunk and user limits)"
  [heif]="libheif allocates over 2 GiB for some tiny files (reader must bound its allocations)"
)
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
