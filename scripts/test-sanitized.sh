#!/usr/bin/env bash
# The test suite under the sanitizers.
#
#   scripts/test-sanitized.sh          engine tests, address + undefined, leak
#                                      checking on (what the CI runs)
#   scripts/test-sanitized.sh --all    the whole suite (engine, windows under
#                                      Xvfb, end-to-end), address + undefined,
#                                      leak checking on; leaks inside
#                                      fontconfig, glib, dbus and Qt are
#                                      suppressed (scripts/sanitizers/lsan.supp)
#   scripts/test-sanitized.sh --tsan   the thread sanitizer build (parallel
#                                      loops serial) over the document, undo and
#                                      mask tests, the thread primitives and the
#                                      editor-thread event tests
# Extra arguments go to ctest (e.g. -R fileio).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mode=engine
case "${1:-}" in
  --all) mode=all; shift ;;
  --tsan) mode=tsan; shift ;;
esac
"$here/scripts/setup.sh"
# The machine may be shared: idle OpenMP workers sleep instead of spinning.
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$here/scripts/sanitizers/lsan.supp:print_suppressions=0
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export QT_QPA_PLATFORM=offscreen

case $mode in
  engine)
    "$here/scripts/build.sh" asan-engine
    cd "$here/build/asan-engine"
    exec ctest --output-on-failure -j2 "$@"
    ;;
  all)
    "$here/scripts/build.sh" asan
    cd "$here/build/asan"
    # Sanitized programs are slower: generous time-outs.
    if [[ -z "${DISPLAY:-}" ]]; then
      exec xvfb-run -a -s "-screen 0 1600x1200x24" ctest --output-on-failure -j2 --timeout 900 "$@"
    fi
    exec ctest --output-on-failure -j2 --timeout 900 "$@"
    ;;
  tsan)
    targets=(test_document test_masks test_platform_sys)
    "$here/scripts/build.sh" tsan pictavio-cli "${targets[@]}"
    [[ -f $here/build/tsan/build.ninja ]] && grep -q '^build tests/test_ui[ :]' "$here/build/tsan/build.ninja" &&
      { "$here/scripts/build.sh" tsan test_ui; targets+=(test_ui); }
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
    cd "$here/build/tsan"
    for t in "${targets[@]}"; do
      filter='*'
      [[ $t == test_ui ]] && filter='Events.*'  # the editor thread and its wake-ups
      echo "tsan: $t ($filter)"
      "./tests/$t" --gtest_filter="$filter" --gtest_brief=1 "$@"
    done
    ;;
esac
