#!/usr/bin/env bash
# The editor driven as a user drives it: start the real program with a JPEG,
# check the window titles, run Invert, Undo, Redo and Save through the menus
# with keys, answer the dialogs, and compare the saved "_edited" file's pixels
# with the inversion made by the batch tool.
#
# usage: editor_e2e.sh PICTAVIO PICTAVIO_CLI
set -u

PICTAVIO=$1
CLI=$2
SHOTS=${PICTAVIO_E2E_SHOTS:-/tmp}

fail() {
    echo "editor_e2e: FAIL: $*" >&2
    [ -n "${WORK:-}" ] && [ -f "$WORK/editor.log" ] && sed 's/^/  editor: /' "$WORK/editor.log" >&2
    exit 1
}

for tool in xdotool python3; do
    command -v $tool >/dev/null || fail "$tool is not installed"
done

WORK=$(mktemp -d /tmp/pve2e.XXXXXX)
EDITOR_PID=
XVFB_PID=
cleanup() {
    [ -n "$EDITOR_PID" ] && kill "$EDITOR_PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

# A screen of our own, of a known size; the display already there when Xvfb
# is missing.
if command -v Xvfb >/dev/null; then
    exec 7>"$WORK/displayno"
    Xvfb -displayfd 7 -screen 0 1600x1000x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    exec 7>&-
    for _ in $(seq 50); do
        [ -s "$WORK/displayno" ] && break
        sleep 0.1
    done
    [ -s "$WORK/displayno" ] || fail "Xvfb did not start"
    export DISPLAY=":$(head -1 "$WORK/displayno")"
fi
[ -n "${DISPLAY:-}" ] || fail "no display"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

# The program's folders in the work folder, marked as installed (no question).
export XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" TMPDIR="$WORK"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/pictavio" "$XDG_CACHE_HOME"
touch "$XDG_DATA_HOME/pictavio/installed"

# The photograph: a 320 x 200 colour pattern made into a JPEG by the batch tool.
mkdir -p "$WORK/pics"
python3 - "$WORK/pics/src.bmp" <<'EOF' || fail "could not write the source bitmap"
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
PHOTO="$WORK/pics/photo.jpg"
"$CLI" -q "$WORK/pics/src.bmp" -o "$PHOTO" || fail "could not make the JPEG"
rm -f "$WORK/pics/src.bmp"

wait_window() {  # name-regex seconds -> prints the window id
    local i
    for i in $(seq $(( $2 * 10 ))); do
        local id
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
        if [ -n "$id" ]; then echo "$id"; return 0; fi
        kill -0 "$EDITOR_PID" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

shot() {
    command -v import >/dev/null && import -window root "$SHOTS/$1" 2>/dev/null
}

"$PICTAVIO" "$PHOTO" >"$WORK/editor.log" 2>&1 &
EDITOR_PID=$!

MAIN=$(wait_window '^Pictavio Image Editor$' 30) || fail "the main window \"Pictavio Image Editor\" did not appear"
TITLE="$PHOTO  (320x200, 8/16-bits per-channel)"
IMAGE=$(wait_window "^$(printf '%s' "$TITLE" | sed 's/[][().*^$+?{}|\\]/\\&/g')\$" 30) ||
    fail "no image window titled \"$TITLE\""
sleep 1
shot editor_e2e_opened.png
MENU_H=${PICTAVIO_E2E_MENU_HEIGHT:-20}

keys() {  # focus the main window, then press the keys given, one by one
    xdotool windowfocus --sync "$MAIN" 2>/dev/null
    local k
    for k in "$@"; do
        xdotool key "$k"
        sleep 0.4
    done
    sleep 0.8
}

keys alt+i i                  # Image > Invert Image
keys alt+e Return             # Edit > Undo (the first item)
keys alt+e Return             # Edit > Redo (the first item Undo is greyed now)
shot editor_e2e_redone.png

keys alt+f s                  # File > Save File
SAVE=$(wait_window '^Save File -- Pictavio Image Editor$' 20) || fail "the save dialog did not appear"
shot editor_e2e_save_dialog.png
xdotool windowfocus --sync "$SAVE" 2>/dev/null
xdotool key Return            # the proposed name

# The JPEG options window opens inside the main window (a child window, so it
# has no title of its own on the screen): press its Save button, which sits at
# (285, 274) of the main window's client area.
sleep 2.5
shot editor_e2e_jpeg_options.png
eval "$(xdotool getwindowgeometry --shell "$MAIN")"
xdotool mousemove --window "$MAIN" $((150 + 135 + 40)) $((MENU_H + 100 + 160 + 14)) click 1
DONE=$(wait_window '^Save File$' 20) || fail "no \"Save File\" message after saving"
shot editor_e2e_saved.png
xdotool windowfocus --sync "$DONE" 2>/dev/null
xdotool key Return

SAVED="$WORK/pics/photo_edited.jpg"
for _ in $(seq 50); do [ -s "$SAVED" ] && break; sleep 0.1; done
[ -s "$SAVED" ] || fail "$SAVED was not written"

# Exit with its confirmation.
keys alt+f x
CONFIRM=$(wait_window '^Pictavio Image Editor$' 5)
for _ in $(seq 30); do
    [ "$(xdotool search --onlyvisible --name '^Pictavio Image Editor$' 2>/dev/null | wc -l)" -ge 2 ] && break
    sleep 0.1
done
xdotool key Return
for _ in $(seq 100); do
    kill -0 "$EDITOR_PID" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$EDITOR_PID" 2>/dev/null && fail "the editor did not end after File > Exit"
wait "$EDITOR_PID"
RC=$?
EDITOR_PID=
[ "$RC" -eq 0 ] || fail "the editor ended with code $RC"
ls "$WORK"/pictavio-* >/dev/null 2>&1 && fail "temporary files were left behind"

# Expected: the same picture inverted and written at the same quality by the
# batch tool; both decoded to bitmaps and compared byte for byte.
"$CLI" -q --invert "$PHOTO" -o "$WORK/expected.jpg" || fail "batch inversion failed"
"$CLI" -q "$WORK/expected.jpg" -o "$WORK/expected.bmp" || fail "decoding the expected file failed"
"$CLI" -q "$SAVED" -o "$WORK/actual.bmp" || fail "decoding the saved file failed"
cmp -s "$WORK/expected.bmp" "$WORK/actual.bmp" || fail "the saved pixels are not the inverted picture"
echo "editor_e2e: ok"
