#!/usr/bin/env bash
# Installs what is missing, builds and starts the editor, optionally on an image.
# Usage: scripts/start.sh [image]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh" release

bin=$here/build/release
if [[ ! -x $bin/pictavio ]]; then
  echo "The editor window is not part of this build yet; the batch tool is ready:"
  "$bin/pictavio-cli" --help
  exit 0
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  cat >&2 <<TXT
No display: the editor needs an X11 or Wayland session.
On this machine you can still
  - run the editor on a virtual display:  xvfb-run -a $bin/pictavio ${1:-}
  - edit images without windows:          $bin/pictavio-cli --help
TXT
  exit 1
fi
exec "$bin/pictavio" "$@"
