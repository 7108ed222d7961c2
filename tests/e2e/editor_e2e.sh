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
# Screenshots only when PICTAVIO_E2E_SHOTS names a folder to keep them in.
SHOTS=${PICTAVIO_E2E_SHOTS:-}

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
# The version check was declined before (no question, no network).
mkdir -p "$XDG_CONFIG_HOME/pictavio"
printf 'pictavio-settings 1\ni update_check_answer 2\n' >"$XDG_CONFIG_HOME/pictavio/settings"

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
    [ -n "$SHOTS" ] && command -v import >/dev/null && import -window root "$SHOTS/$1" 2>/dev/null
}

"$PICTAVIO" "$PHOTO" >"$WORK/editor.log" 2>&1 &
EDITOR_PID=$!

MAIN=$(wait_window '^Pictavio Image Editor$' 30) || fail "the main window \"Pictavio Image Editor\" did not appear"
# The first start shows its first steps; Escape closes them and the picture opens.
FIRST=$(wait_window '^First Things to Do$' 20) || fail "the first-start help \"First Things to Do\" did not appear"
sleep 1
shot editor_e2e_first_help.png
xdotool windowfocus --sync "$FIRST" 2>/dev/null
xdotool key Escape
TITLE="$PHOTO  (320x200, 8/16-bits per-channel)"
IMAGE=$(wait_window "^$(printf '%s' "$TITLE" | sed 's/[][().*^$+?{}|\\]/\\&/g')\$" 30) ||
    fail "no image window titled \"$TITLE\""
sleep 1
shot editor_e2e_opened.png
MENU_H=${PICTAVIO_E2E_MENU_HEIGHT:-20}

visible() { xdotool search --onlyvisible --name '' 2>/dev/null | sort; }

# Opens a menu of the main window with its Alt key, waits until the drop-down
# is on the screen, then presses the item keys.
menu() {
    local before after i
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
    local k
    for k in "$@"; do
        xdotool key "$k"
        sleep 0.3
    done
}

# The colour of the screen pixel at the image window's centre ("r,g,b").
IMG_X=0 IMG_Y=0
eval "$(xdotool getwindowgeometry --shell "$IMAGE" | sed 's/^/IMG_/')"
PX=$((IMG_X + 60)) PY=$((IMG_Y + 50))
pixel() {
    command -v import >/dev/null || { echo none; return; }
    import -window root -crop 1x1+$PX+$PY -depth 8 txt:- 2>/dev/null | sed -n 's/.*srgb(\([0-9]*,[0-9]*,[0-9]*\)).*/\1/p' | head -1
}
# Waits until the pixel shows `want` (or anything but `not` with "!").
await_pixel() {
    local i p
    [ "$(pixel)" = none ] && { sleep 2; return 0; }
    for i in $(seq 100); do
        p=$(pixel)
        if [ "${1:0:1}" = "!" ]; then [ "$p" != "${1:1}" ] && return 0; else [ "$p" = "$1" ] && return 0; fi
        sleep 0.1
    done
    return 1
}

ORIGINAL=$(pixel)
menu alt+i i                  # Image > Invert Image
await_pixel "!$ORIGINAL" || fail "Invert did not change the picture on the screen"
INVERTED=$(pixel)
menu alt+e Return             # Edit > Undo (the first item)
await_pixel "$ORIGINAL" || fail "Undo did not bring the picture back"
menu alt+e Return             # Edit > Redo (the first item now that Undo is greyed)
await_pixel "$INVERTED" || fail "Redo did not invert the picture again"
shot editor_e2e_redone.png

menu alt+f s                  # File > Save File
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
sleep 0.5
shot editor_e2e_after_options.png
DONE=$(wait_window '^Save File$' 20) || fail "no \"Save File\" message after saving"
shot editor_e2e_saved.png
xdotool windowfocus --sync "$DONE" 2>/dev/null
xdotool key Return

SAVED="$WORK/pics/photo_edited.jpg"
for _ in $(seq 50); do [ -s "$SAVED" ] && break; sleep 0.1; done
[ -s "$SAVED" ] || fail "$SAVED was not written"

# Exit with its confirmation.
menu alt+f x
CONFIRM=
for _ in $(seq 50); do
    CONFIRM=$(xdotool search --onlyvisible --name '^Pictavio Image Editor$' 2>/dev/null | grep -vx "$MAIN" | head -1)
    [ -n "$CONFIRM" ] && break
    sleep 0.1
done
[ -n "$CONFIRM" ] || fail "no confirmation question after File > Exit"
shot editor_e2e_exit_question.png
xdotool windowfocus --sync "$CONFIRM" 2>/dev/null
xdotool key Return            # OK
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
