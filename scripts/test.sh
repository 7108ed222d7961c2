#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite:
# unit tests (engine headless, windows offscreen) and end-to-end tests under Xvfb.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh" release
# The machine may be shared: idle OpenMP workers sleep instead of spinning.
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}
cd "$here/build/release"
# End-to-end tests drive the real editor on a virtual display of their own.
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1200x24" ctest --output-on-failure -j2
fi
exec ctest --output-on-failure -j2
