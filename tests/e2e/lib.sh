#!/usr/bin/env bash
# Shared start of the end-to-end runs on a real desktop: the arguments, the
# scratch folder and its clean-up, a photograph-like JPEG ($PHOTO) and a
# broken one ($BROKEN), Xvfb with openbox (start_desktop WxH), and the
# helpers that find windows, read their geometry and stacking, read a screen
# pixel and type keys.
#
# Sourced with the script's arguments after setting E2E_NAME (the messages'
# prefix) and E2E_WORK_PREFIX (the scratch folder's name):
#   E2E_NAME=windows_e2e E2E_WORK_PREFIX=pvwin
#   . "$(dirname "$0")/lib.sh" "$@"
# usage of the sourcing script: NAME.sh PICTAVIO PICTAVIO_CLI
# Optional before sourcing: E2E_TOOLS, more commands the run needs (it is
# skipped without them); E2E_PHOTO=none, no $PHOTO and $BROKEN are made;
# SIZE, the screen size the messages name until the script sets its own.
# A script may define e2e_before_stop, run first when everything is ended.


PICTAVIO=$1
CLI=${2:-}
SHOTS=${PICTAVIO_E2E_SHOTS:-}

fail() {
    echo "$E2E_NAME: FAIL ($SIZE): $*" >&2
    [ -n "${WORK:-}" ] && cat "$WORK"/editor*.log 2>/dev/null | sed 's/^/  editor: /' >&2
    exit 1
}
SIZE=${SIZE:-setup}
for tool in xdotool xprop xwininfo Xvfb openbox python3 ${E2E_TOOLS:-}; do
    command -v $tool >/dev/null || { echo "$E2E_NAME: SKIP: $tool is not installed"; exit 77; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/$E2E_WORK_PREFIX.XXXXXX")
EDITOR_PID= XVFB_PID= WM_PID=
stop_all() {
    [ "$(type -t e2e_before_stop)" = function ] && e2e_before_stop
    [ -n "$EDITOR_PID" ] && kill "$EDITOR_PID" 2>/dev/null && wait "$EDITOR_PID" 2>/dev/null
    [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null && wait "$WM_PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    EDITOR_PID= WM_PID= XVFB_PID=
}
cleanup() {
    stop_all
    rm -rf "$WORK"
}
trap cleanup EXIT

shot() {
    [ -n "$SHOTS" ] || return 0
    mkdir -p "$SHOTS"
    command -v import >/dev/null && import -display "$DISPLAY" -window root "$SHOTS/$1" 2>/dev/null
}

# A photograph-like picture: 1600 x 1067 of smooth colour fields and detail,
# made into a JPEG by the batch tool; and a broken JPEG.
mkdir -p "$WORK/pics"
if [ "${E2E_PHOTO:-}" != none ]; then
python3 - "$WORK/src.bmp" <<'EOF' || fail "could not write the source bitmap"
import math, struct, sys
w, h = 1600, 1067
row = (w * 3 + 3) & ~3
data = bytearray()
for y in range(h):
    r = bytearray()
    for x in range(w):
        sky = y < h * 0.55
        v = int(127 + 100 * math.sin(x / 37.0) * math.cos(y / 23.0))
        if sky:
            px = (220 - y // 8, 170 - y // 10, 90 + (x // 20) % 40)
        else:
            px = (40 + v // 4, 110 + v // 3, 60 + v // 5)
        r += bytes(max(0, min(255, c)) for c in px)
    data += r + b'\0' * (row - w * 3)
hdr = b'BM' + struct.pack('<IHHI', 54 + len(data), 0, 0, 54) + \
      struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
open(sys.argv[1], 'wb').write(hdr + data)
EOF
PHOTO="$WORK/pics/photo.jpg"
"$CLI" -q "$WORK/src.bmp" -o "$PHOTO" || fail "could not make the JPEG"
rm -f "$WORK/src.bmp"
BROKEN="$WORK/pics/broken.jpg"
head -c 600 "$PHOTO" >"$BROKEN"
printf 'not the rest of a picture' >>"$BROKEN"
fi

# The size of a JPEG ("w h") from its frame header.
jpeg_size() {
    python3 - "$1" <<'EOF'
import struct, sys
d = open(sys.argv[1], 'rb').read()
i = 2
while i < len(d):
    m, n = d[i + 1], struct.unpack('>H', d[i + 2:i + 4])[0]
    if m in (0xC0, 0xC1, 0xC2):
        h, w = struct.unpack('>HH', d[i + 5:i + 9]); print(w, h); break
    i += 2 + n
EOF
}

# A fresh home for the editor under the scratch folder ($1, default "home"):
# its settings and data folders, installed, with the update check declined
# (no question at start, no network).
editor_home() {
    export HOME="$WORK/${1:-home}"
    export XDG_CONFIG_HOME="$HOME/config" XDG_DATA_HOME="$HOME/data" XDG_CACHE_HOME="$HOME/cache" TMPDIR="$WORK"
    mkdir -p "$XDG_CONFIG_HOME/pictavio" "$XDG_DATA_HOME/pictavio" "$XDG_CACHE_HOME"
    touch "$XDG_DATA_HOME/pictavio/installed"
    printf 'pictavio-settings 1\ni update_check_answer 2\n' >"$XDG_CONFIG_HOME/pictavio/settings"
}

# A 320 x 200 colour pattern written by the batch tool as $1 (its type by
# the name's ending).
# The editor on $PHOTO in a fresh home for this screen size, its first-start
# help closed: sets EDITOR_PID, MAIN and IMAGE.
open_photo() {
    editor_home "home-$SIZE"
    "$PICTAVIO" "$PHOTO" >"$WORK/editor.log" 2>&1 &
    EDITOR_PID=$!
    MAIN=$(wait_window '^Pictavio Image Editor$' 30) || fail "the main window did not appear"
    local first
    first=$(wait_window '^First Things to Do$' 20) || fail "the first-start help did not appear"
    sleep 1
    keys_on "$first" Escape
    IMAGE=$(wait_window '^.*photo\.jpg  \(1600x1067' 30) || fail "no picture window"
    sleep 1
}

pattern_picture() {
    python3 - "$WORK/pattern.bmp" <<'EOF' || fail "could not write the source bitmap"
import struct, sys
w, h = 320, 200
row = (w * 3 + 3) & ~3
data = bytearray()
for y in range(h):
    r = bytearray()
    for x in range(w):
        r += bytes([(x * 255) // (w - 1), (y * 255) // (h - 1), ((x + y) * 3) & 255])
    data += r + b'\0' * (row - w * 3)
hdr = b'BM' + struct.pack('<IHHI', 54 + len(data), 0, 0, 54) + \
      struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
open(sys.argv[1], 'wb').write(hdr + data)
EOF
    "$CLI" -q "$WORK/pattern.bmp" -o "$1" || fail "could not make $1"
    rm -f "$WORK/pattern.bmp"
}

start_desktop() {  # WxH [bare: no window manager]
    unset QT_QPA_PLATFORM WAYLAND_DISPLAY
    # A server that names its display and then does not answer on it (seen
    # when a display number was still being given up) is started again.
    local xtry up=
    for xtry in 1 2 3; do
        exec 7>"$WORK/displayno"
        Xvfb -displayfd 7 -screen 0 "$1x24" -nolisten tcp >>"$WORK/xvfb.log" 2>&1 &
        XVFB_PID=$!
        exec 7>&-
        for _ in $(seq 50); do [ -s "$WORK/displayno" ] && break; sleep 0.1; done
        [ -s "$WORK/displayno" ] || fail "Xvfb did not start"
        export DISPLAY=":$(head -1 "$WORK/displayno")"
        : >"$WORK/displayno"
        for _ in $(seq 50); do
            xprop -root >/dev/null 2>&1 && { up=1; break; }
            sleep 0.1
        done
        [ -n "$up" ] && break
        kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
        XVFB_PID=
    done
    [ -n "$up" ] || fail "Xvfb did not answer on $DISPLAY"
    [ "${2:-}" = bare ] && return 0
    # On a loaded machine openbox can take seconds to claim the screen, and
    # now and then it exits at start; give it time and one more try.
    local try
    for try in 1 2; do
        openbox --sm-disable >>"$WORK/openbox.log" 2>&1 &
        WM_PID=$!
        for _ in $(seq 300); do
            xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
            kill -0 "$WM_PID" 2>/dev/null || break
            sleep 0.1
        done
        kill "$WM_PID" 2>/dev/null && wait "$WM_PID" 2>/dev/null
        WM_PID=
    done
    sed 's/^/  openbox: /' "$WORK/openbox.log" >&2
    sed 's/^/  xvfb: /' "$WORK/xvfb.log" >&2
    fail "openbox did not start on $DISPLAY"
}

wait_window() {  # name-regex seconds -> prints the window id
    local i id
    for i in $(seq $(($2 * 10))); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
        if [ -n "$id" ]; then echo "$id"; return 0; fi
        kill -0 "$EDITOR_PID" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
# Closes the first-start help when it shows within $1 seconds.
dismiss_first_help() {
    local first
    first=$(wait_window '^First Things to Do$' "$1") || return 0
    sleep 0.5
    xdotool windowfocus --sync "$first" 2>/dev/null
    xdotool key Escape
}
# A text as a literal part of a regular expression.
quote() { printf '%s' "$1" | sed 's/[][().*^$+?{}|\\]/\\&/g'; }
visible() { xdotool search --onlyvisible --name '' 2>/dev/null | sort; }
# Opens a menu of the main window with its Alt key, waits until the drop-down
# is on the screen, then presses the item keys.
menu() {
    local before after i k
    xdotool windowfocus --sync "$MAIN" 2>/dev/null
    sleep 0.2
    before=$(visible)
    xdotool key "$1"
    shift
    for i in $(seq 50); do
        after=$(visible)
        [ "$after" != "$before" ] && break
        sleep 0.1
    done
    sleep 0.3
    for k in "$@"; do
        xdotool key "$k"
        sleep 0.3
    done
}
# A question box of the editor (caption "Pictavio Image Editor", not the main window).
wait_question() {
    local i id
    for i in $(seq 50); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -vx "$MAIN" | head -1)
        if [ -n "$id" ]; then echo "$id"; return 0; fi
        sleep 0.1
    done
    return 1
}
gone() {  # window id seconds
    local i
    for i in $(seq $(($2 * 10))); do
        xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable' || return 0
        sleep 0.1
    done
    return 1
}
click_at() {  # window x y (client coordinates)
    local ox oy
    read -r ox oy _ <<<"$(geometry "$1")"
    xdotool mousemove --sync $((ox + $2)) $((oy + $3)) click 1
    sleep 0.5
}
geometry() {  # id -> "x y w h" of the client area on the screen
    xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}'
}
disjoint() {  # "x y w h" "x y w h"
    python3 - "$1" "$2" <<'EOF'
import sys
a = list(map(int, sys.argv[1].split())); b = list(map(int, sys.argv[2].split()))
sys.exit(0 if a[0] + a[2] <= b[0] or b[0] + b[2] <= a[0] or a[1] + a[3] <= b[1] or b[1] + b[3] <= a[1] else 1)
EOF
}
# Stacking order of the managed windows, bottom first.
stack_index() {
    local want n=0 id
    want=$(printf '%d' "$1")
    for id in $(xprop -root _NET_CLIENT_LIST_STACKING | tr -d ',' | tr ' ' '\n' | grep '^0x'); do
        n=$((n + 1))
        [ $((id)) -eq "$want" ] && { echo "$n"; return; }
    done
}
above_main() {  # window id, what
    local w m
    xwininfo -id "$1" | grep -q 'IsViewable' || fail "$2: the window is not mapped"
    w=$(stack_index "$1")
    m=$(stack_index "$MAIN")
    [ -n "$w" ] && [ -n "$m" ] || fail "$2: the windows are not in the window manager's list"
    [ "$w" -gt "$m" ] || fail "$2: the window ($w) is below the main window ($m)"
}
transient_for_main() {
    xprop -id "$1" WM_TRANSIENT_FOR | grep -qi "$(printf '0x%x' "$MAIN")" ||
        fail "$2 is not transient for the main window: $(xprop -id "$1" WM_TRANSIENT_FOR)"
}

# The colour of the screen pixel at the picture window's centre ("r g b").
pixel() {
    python3 - "$IMAGE" <<'EOF'
import subprocess, sys
g = dict(l.split('=') for l in subprocess.run(['xdotool', 'getwindowgeometry', '--shell', sys.argv[1]],
         capture_output=True, text=True).stdout.split())
x, y = int(g['X']) + int(g['WIDTH']) // 2, int(g['Y']) + int(g['HEIGHT']) // 2
out = subprocess.run(['import', '-window', 'root', '-crop', '1x1+%d+%d' % (x, y), '-depth', '8', 'txt:-'],
                     capture_output=True, text=True).stdout
import re
m = re.search(r'\((\d+),(\d+),(\d+)', out.splitlines()[-1] if out else '')
print(' '.join(m.groups()) if m else 'none')
EOF
}
await_pixel() {  # "r g b" or "!r g b"
    local i p
    for i in $(seq 100); do
        p=$(pixel)
        if [ "${1:0:1}" = "!" ]; then [ "$p" != "${1:1}" ] && return 0; else [ "$p" = "$1" ] && return 0; fi
        sleep 0.1
    done
    return 1
}
keys_on() {  # window, keys...
    local w=$1
    shift
    xdotool windowactivate --sync "$w" 2>/dev/null || xdotool windowfocus --sync "$w" 2>/dev/null
    sleep 0.2
    xdotool key --clearmodifiers "$@"
    sleep 0.4
}
