#!/usr/bin/env bash
# A copy of the editor killed with SIGKILL after three committed edits of a
# PNG; the next start without a file offers its history, recovers it, and the
# recovered picture saved as JPEG has the pixels of the third state (the same
# three edits by the batch tool). The dead copy's folder is gone afterwards.
#
# usage: recover_e2e.sh PICTAVIO PICTAVIO_CLI
set -u

PICTAVIO=$1
CLI=$2
SHOTS=${PICTAVIO_E2E_SHOTS:-}  # screenshots only when a folder is given

fail() {
    echo "recover_e2e: FAIL: $*" >&2
    [ -n "${WORK:-}" ] && cat "$WORK"/editor*.log 2>/dev/null | sed "s/^/  editor: /" >&2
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
# The update check was declined: no question at start, no network.
mkdir -p "$XDG_CONFIG_HOME/pictavio"
printf 'pictavio-settings 1\ni update_check_answer 2\n' >"$XDG_CONFIG_HOME/pictavio/settings"

# The photograph: a 320 x 200 picture written as a PNG by the batch tool.
mkdir -p "$WORK/pics"
python3 - "$WORK/pics/src.bmp" <<'PYEOF' || fail "could not write the source bitmap"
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
PYEOF
PHOTO="$WORK/pics/photo.png"
"$CLI" -q "$WORK/pics/src.bmp" -o "$PHOTO" || fail "could not make the PNG"
rm -f "$WORK/pics/src.bmp"

wait_window() {  # name-regex seconds -> prints the window id
    local i id
    for i in $(seq $(( $2 * 10 ))); do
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
visible() { xdotool search --onlyvisible --name '' 2>/dev/null | sort; }
# Opens a menu of the main window with its Alt key, then presses the item keys.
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
quote() { printf '%s' "$1" | sed 's/[][().*^$+?{}|\\]/\\&/g'; }
# Closes the first-start help when it shows within $1 seconds.
dismiss_first_help() {
    local first
    first=$(wait_window '^First Things to Do$' "$1") || return 0
    sleep 0.5
    xdotool windowfocus --sync "$first" 2>/dev/null
    xdotool key Escape
}

# --- the first copy: three edits, then killed ----------------------------------
"$PICTAVIO" "$PHOTO" >"$WORK/editor1.log" 2>&1 &
EDITOR_PID=$!
MAIN=$(wait_window '^Pictavio Image Editor$' 30) || fail "the main window did not appear"
dismiss_first_help 20
TITLE="$PHOTO  (320x200, 8/16-bits per-channel)"
wait_window "^$(quote "$TITLE")\$" 30 >/dev/null || fail "no image window titled \"$TITLE\""
sleep 1
menu alt+i i                  # Image > Invert Image
sleep 1
menu alt+i g                  # Image > Convert Image to Grayscale
sleep 1
menu alt+i i                  # Image > Invert Image
# The third state is written in the background; give it time to land.
sleep 3
shot recover_e2e_before_kill.png
FOLDERS=$(ls -d "$WORK"/pictavio-* 2>/dev/null | wc -l)
[ "$FOLDERS" -eq 1 ] || fail "expected the running copy's private folder, found $FOLDERS"
DEAD=$(ls -d "$WORK"/pictavio-*)
[ -f "$DEAD/recovery" ] || fail "the running copy keeps no recovery record"
kill -9 "$EDITOR_PID"
wait "$EDITOR_PID" 2>/dev/null
EDITOR_PID=

# --- the second copy: started without a file, recovers ---------------------------
"$PICTAVIO" >"$WORK/editor2.log" 2>&1 &
EDITOR_PID=$!
MAIN=$(wait_window '^Pictavio Image Editor$' 30) || fail "the second main window did not appear"
dismiss_first_help 8
QUESTION=$(wait_window '^Recover History$' 30) || fail "no \"Recover History\" question at start"
sleep 0.5
shot recover_e2e_question.png
xdotool windowfocus --sync "$QUESTION" 2>/dev/null
xdotool key Return            # Yes
dismiss_first_help 3
wait_window "^$(quote "$PHOTO")  \\(320x200" 30 >/dev/null || fail "the recovered picture was not shown"
sleep 1
shot recover_e2e_recovered.png
[ -e "$DEAD" ] && fail "the dead copy's folder was not removed after the recovery"

menu alt+f s                  # File > Save File
SAVE=$(wait_window '^Save File -- Pictavio Image Editor$' 20) || fail "the save dialog did not appear"
xdotool windowfocus --sync "$SAVE" 2>/dev/null
xdotool key Return            # the proposed name: photo_edited.jpg
# The JPEG options window's Save button, as in editor_e2e.sh.
MENU_H=${PICTAVIO_E2E_MENU_HEIGHT:-20}
sleep 2.5
xdotool mousemove --window "$MAIN" $((150 + 135 + 40)) $((MENU_H + 100 + 160 + 14)) click 1
DONE=$(wait_window '^Save File$' 20) || fail "no \"Save File\" message after saving"
xdotool windowfocus --sync "$DONE" 2>/dev/null
xdotool key Return
SAVED="$WORK/pics/photo_edited.jpg"
for _ in $(seq 50); do [ -s "$SAVED" ] && break; sleep 0.1; done
[ -s "$SAVED" ] || fail "$SAVED was not written"

menu alt+f x
CONFIRM=
for _ in $(seq 50); do
    CONFIRM=$(xdotool search --onlyvisible --name '^Pictavio Image Editor$' 2>/dev/null | grep -vx "$MAIN" | head -1)
    [ -n "$CONFIRM" ] && break
    sleep 0.1
done
[ -n "$CONFIRM" ] || fail "no confirmation question after File > Exit"
xdotool windowfocus --sync "$CONFIRM" 2>/dev/null
xdotool key Return
for _ in $(seq 100); do
    kill -0 "$EDITOR_PID" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$EDITOR_PID" 2>/dev/null && fail "the second copy did not end after File > Exit"
wait "$EDITOR_PID"
EDITOR_PID=
ls "$WORK"/pictavio-* >/dev/null 2>&1 && fail "temporary files were left behind"

# The third state: the same three edits by the batch tool, saved alike.
"$CLI" -q --invert --grayscale --invert "$PHOTO" -o "$WORK/expected.jpg" || fail "batch edits failed"
"$CLI" -q "$WORK/expected.jpg" -o "$WORK/expected.bmp" || fail "decoding the expected file failed"
"$CLI" -q "$SAVED" -o "$WORK/actual.bmp" || fail "decoding the saved file failed"
cmp -s "$WORK/expected.bmp" "$WORK/actual.bmp" || fail "the recovered pixels are not the third state"
echo "recover_e2e: ok"
