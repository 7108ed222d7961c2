#!/usr/bin/env bash
# The view tools on a real desktop (Xvfb with openbox) at 1280 x 800 and
# 1920 x 1080: the mouse wheel zooms the picture about the pointer, the zoom
# keys ("1" 100 %, "0" fitted), dragging pans, the navigator appears when part
# of the picture is out of view, the split view lays the picture as opened
# over one half of the picture window and the swap button moves it, the
# side-by-side view shows both, and a postcard view ends at a click.
#
# usage: views_e2e.sh PICTAVIO PICTAVIO_CLI
# PICTAVIO_E2E_SHOTS=<folder> keeps screenshots there.
set -u

PICTAVIO=$1
CLI=$2
SHOTS=${PICTAVIO_E2E_SHOTS:-}

fail() {
    echo "views_e2e: FAIL ($SIZE): $*" >&2
    [ -n "${WORK:-}" ] && [ -f "$WORK/editor.log" ] && sed 's/^/  editor: /' "$WORK/editor.log" >&2
    exit 1
}
SIZE=setup
for tool in xdotool xprop xwininfo Xvfb openbox python3; do
    command -v $tool >/dev/null || { echo "views_e2e: SKIP: $tool is not installed"; exit 77; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/pvviews.XXXXXX")
EDITOR_PID= XVFB_PID= WM_PID=
stop_all() {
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
mkdir -p "$WORK/pics"
PHOTO="$WORK/pics/photo.jpg"
"$CLI" -q "$WORK/src.bmp" -o "$PHOTO" || fail "could not make the JPEG"
rm -f "$WORK/src.bmp"
BROKEN="$WORK/pics/broken.jpg"
head -c 600 "$PHOTO" >"$BROKEN"
printf 'not the rest of a picture' >>"$BROKEN"

start_desktop() {  # WxH
    exec 7>"$WORK/displayno"
    Xvfb -displayfd 7 -screen 0 "$1x24" -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    exec 7>&-
    for _ in $(seq 50); do [ -s "$WORK/displayno" ] && break; sleep 0.1; done
    [ -s "$WORK/displayno" ] || fail "Xvfb did not start"
    export DISPLAY=":$(head -1 "$WORK/displayno")"
    : >"$WORK/displayno"
    openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
    WM_PID=$!
    for _ in $(seq 50); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.1
    done
    fail "openbox did not start"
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


start_editor() {
    export HOME="$WORK/home-$SIZE"
    export XDG_CONFIG_HOME="$HOME/config" XDG_DATA_HOME="$HOME/data" XDG_CACHE_HOME="$HOME/cache" TMPDIR="$WORK"
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/pictavio" "$XDG_CACHE_HOME"
    touch "$XDG_DATA_HOME/pictavio/installed"
    mkdir -p "$XDG_CONFIG_HOME/pictavio"
    printf 'pictavio-settings 1\ni update_check_answer 2\n' >"$XDG_CONFIG_HOME/pictavio/settings"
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
size_of() { xwininfo -id "$1" | awk '/Width:/{w=$NF} /Height:/{h=$NF} END{print w, h}'; }
# The strip's controls lie in the main window's client area along its bottom:
# the view buttons start 694 pixels right of the panel column (269).
strip_button() {  # view button index 0..5 (5 = swap)
    local mx my mw mh x
    read -r mx my mw mh <<<"$(geometry "$MAIN")"
    x=$((mx + 269 + 694 + 28 * $1 + 12))
    [ "$1" -eq 5 ] && x=$((x + 6))
    xdotool mousemove "$x" $((my + mh - 44 + 9 + 12)) click 1
    sleep 1.5
}

run_size() {
    SIZE=$1
    start_desktop "$SIZE"
    start_editor
    shot "views_${SIZE}_opened.png"
    FITTED=$(pixel)
    read -r W0 H0 <<<"$(size_of "$IMAGE")"

    # Three wheel notches up over the picture: a larger zoom, the picture
    # window grows to the largest area and the navigator shows itself.
    read -r IX IY IW IH <<<"$(geometry "$IMAGE")"
    xdotool mousemove $((IX + IW / 3)) $((IY + IH / 3))
    for _ in 1 2 3; do xdotool click 4; sleep 0.3; done
    sleep 1
    NAV=$(wait_window '^ImageViewer \(' 10) || fail "the navigator did not show at a larger zoom"
    transient_for_main "$NAV" "the navigator"
    above_main "$NAV" "the navigator"
    shot "views_${SIZE}_wheel_zoom.png"
    ZOOMED=$(pixel)
    [ "$ZOOMED" != "$FITTED" ] || fail "the wheel did not zoom"
    # A drag pans the zoomed picture.
    read -r IX IY IW IH <<<"$(geometry "$IMAGE")"
    xdotool mousemove $((IX + IW / 2)) $((IY + IH / 2)) mousedown 1 mousemove $((IX + IW / 2 + 150)) $((IY + IH / 2 + 90)) mouseup 1
    sleep 1
    [ "$(pixel)" != "$ZOOMED" ] || fail "dragging did not pan the picture"
    # "0" fits the picture again (the navigator goes), "1" shows it at 100 %.
    keys_on "$IMAGE" 0
    sleep 1
    await_pixel "$FITTED" || fail "the key 0 did not fit the picture again"
    [ "$(size_of "$IMAGE")" = "$W0 $H0" ] || fail "the fitted picture has another size: $(size_of "$IMAGE")"
    gone "$NAV" 5 || fail "the navigator stayed at the fitted zoom"
    keys_on "$IMAGE" 1
    sleep 1
    [ "$(pixel)" != "$FITTED" ] || fail "the key 1 did not zoom to 100 %"
    keys_on "$IMAGE" 0
    sleep 1

    # An edit, then the split view: the picture as opened over the left half.
    keys_on "$MAIN" alt+i i
    await_pixel "!$FITTED" || fail "Invert did not change the picture"
    strip_button 3
    ORIG=$(wait_window '^Original Image$' 10) || fail "the split view shows no picture as opened"
    transient_for_main "$ORIG" "the picture as opened"
    read -r OX OY OW OH <<<"$(geometry "$ORIG")"
    read -r IX IY IW IH <<<"$(geometry "$IMAGE")"
    [ "$OX" -eq "$IX" ] && [ "$OY" -eq "$IY" ] && [ "$OW" -eq $((IW / 2)) ] && [ "$OH" -eq "$IH" ] ||
        fail "the split half ($OX $OY $OW $OH) does not lie over the left half of the picture ($IX $IY $IW $IH)"
    shot "views_${SIZE}_split.png"
    strip_button 5
    read -r OX OY OW OH <<<"$(geometry "$ORIG")"
    [ "$OX" -eq $((IX + IW / 2)) ] || fail "the swap did not move the picture as opened to the right half ($OX)"
    shot "views_${SIZE}_split_swapped.png"
    # Side by side: two pictures next to each other, apart.
    strip_button 1
    disjoint "$(geometry "$ORIG")" "$(geometry "$IMAGE")" || fail "the side-by-side pictures meet"
    shot "views_${SIZE}_side_by_side.png"
    strip_button 0
    gone "$ORIG" 5 || fail "the current-only view kept the picture as opened"

    # The full-screen view covers the screen; a click ends it.
    keys_on "$MAIN" alt+v f
    sleep 3
    FULL=
    for id in $(xdotool search --onlyvisible --name '^Full Screen View$' 2>/dev/null); do
        [ "$(size_of "$id")" = "${SIZE/x/ }" ] && FULL=$id
    done
    [ -n "$FULL" ] || fail "the full-screen view did not cover the screen"
    shot "views_${SIZE}_fullscreen.png"
    xdotool mousemove 5 5 click 1
    gone "$FULL" 10 || fail "a click did not end the full-screen view"
    sleep 1.5
    xwininfo -id "$IMAGE" | grep -q IsViewable || fail "the picture window is gone after the full-screen view"

    kill "$EDITOR_PID" 2>/dev/null
    wait "$EDITOR_PID" 2>/dev/null
    EDITOR_PID=
    stop_all
}

run_size 1280x800
run_size 1920x1080
echo "views_e2e: ok"
