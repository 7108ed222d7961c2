#!/usr/bin/env bash
# A copy of the editor killed with SIGKILL after three committed edits of a
# PNG; the next start without a file offers its history, recovers it, and the
# recovered picture saved as JPEG has the pixels of the third state (the same
# three edits by the batch tool). The dead copy's folder is gone afterwards.
#
# usage: recover_e2e.sh PICTAVIO PICTAVIO_CLI
set -u

E2E_NAME=recover_e2e
E2E_WORK_PREFIX=pve2e
E2E_PHOTO=none
. "$(dirname "$0")/lib.sh" "$@"

# A screen of our own, of a known size, with no window manager.
start_desktop 1600x1000 bare
editor_home

# The photograph: a 320 x 200 picture written as a PNG by the batch tool.
PHOTO="$WORK/pics/photo.png"
pattern_picture "$PHOTO"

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
CONFIRM=$(wait_question '^Pictavio Image Editor$')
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
