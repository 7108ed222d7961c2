#!/usr/bin/env bash
# The editor driven as a user drives it: start the real program with a JPEG,
# check the window titles, run Invert, Undo, Redo and Save through the menus
# with keys, answer the dialogs, and compare the saved "_edited" file's pixels
# with the inversion made by the batch tool.
#
# usage: editor_e2e.sh PICTAVIO PICTAVIO_CLI
set -u

E2E_NAME=editor_e2e
E2E_WORK_PREFIX=pve2e
E2E_PHOTO=none
. "$(dirname "$0")/lib.sh" "$@"

# A screen of our own, of a known size, with no window manager.
start_desktop 1600x1000 bare
editor_home

# The photograph: a 320 x 200 colour pattern made into a JPEG by the batch tool.
PHOTO="$WORK/pics/photo.jpg"
pattern_picture "$PHOTO"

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
IMAGE=$(wait_window "^$(quote "$TITLE")\$" 30) ||
    fail "no image window titled \"$TITLE\""
sleep 1
shot editor_e2e_opened.png
MENU_H=${PICTAVIO_E2E_MENU_HEIGHT:-20}

# The picture window's centre pixel (pixel, await_pixel) follows the edits.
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
CONFIRM=$(wait_question '^Pictavio Image Editor$')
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
