#!/usr/bin/env bash
# The editor as a user meets it, on a real desktop: Xvfb with the openbox
# window manager, at 1280 x 800 and at 1920 x 1080.
#  - the picture window, the tool menu and the floating panels are transient
#    for the main window, stay mapped and above it when the menu bar or a
#    panel is clicked;
#  - the panels' rectangles never meet the picture's;
#  - the shortcuts work from the picture window (Ctrl+Z, Ctrl+Y,
#    Ctrl+Shift+Z, Ctrl+O, Ctrl+Q) and only while their command is enabled;
#  - a broken file chosen with Open leaves the open picture in place;
#  - Ctrl+Q after an edit asks to save (Yes/No/Cancel): Cancel stays, No ends.
#
# usage: windows_e2e.sh PICTAVIO PICTAVIO_CLI
# PICTAVIO_E2E_SHOTS=<folder> keeps screenshots there.
set -u
E2E_NAME=windows_e2e
E2E_WORK_PREFIX=pvwin
. "$(dirname "$0")/lib.sh" "$@"

# Ends the Levels side panel: Escape typed on the picture, then (should the
# panel not answer keys) its Cancel button, found on the screen: the lowest
# button face in the column x 207 of the main window.
cancel_side_panel() {
    keys_on "$IMAGE" Escape
    sleep 1
    local mx my mw mh y
    read -r mx my mw mh <<<"$(geometry "$MAIN")"
    y=$(import -window root -crop "1x${mh}+$((mx + 207))+${my}" -depth 8 txt:- 2>/dev/null | python3 -c '
import re, sys
rows = []
for line in sys.stdin:
    m = re.match(r"\d+,(\d+): \((\d+),(\d+),(\d+)", line)
    if m:
        rows.append((int(m.group(1)), int(m.group(2)), int(m.group(3)), int(m.group(4))))
face = [r for r, red, g, b in rows if 55 <= red <= 110 and b > red]
print(face[-1] - 10 if face else -1)')
    [ "$y" -gt 0 ] 2>/dev/null && xdotool mousemove $((mx + 207)) $((my + y)) click 1
    sleep 1
}
# Ends a captioned panel with Escape typed on the picture window.
cancel_panel() {
    keys_on "$IMAGE" Escape
    gone "$PANEL" 10
}

start_editor() {
    export HOME="$WORK/home-$SIZE"
    export XDG_CONFIG_HOME="$HOME/config" XDG_DATA_HOME="$HOME/data" XDG_CACHE_HOME="$HOME/cache" TMPDIR="$WORK"
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/pictavio" "$XDG_CACHE_HOME"
    touch "$XDG_DATA_HOME/pictavio/installed"
    # The update check was declined: no question at start, no network.
    mkdir -p "$XDG_CONFIG_HOME/pictavio"
    printf 'pictavio-settings 1\ni update_check_answer 2\n' >"$XDG_CONFIG_HOME/pictavio/settings"
    "$PICTAVIO" "$PHOTO" >"$WORK/editor.log" 2>&1 &
    EDITOR_PID=$!
    MAIN=$(wait_window '^Pictavio Image Editor$' 30) || fail "the main window did not appear"
    local first
    first=$(wait_window '^First Things to Do$' 20) || fail "the first-start help did not appear"
    sleep 1
    [ "$SIZE" = 1280x800 ] && shot "windows_${SIZE}_first_help.png"
    keys_on "$first" Escape
    IMAGE=$(wait_window '^.*photo\.jpg  \(1600x1067' 30) || fail "no picture window"
    sleep 1
}

# The main window fits the screen's work area, the picture's size hints are honest.
check_fit() {
    local sw sh X Y WIDTH HEIGHT
    read -r sw sh <<<"${SIZE/x/ }"
    read -r X Y WIDTH HEIGHT <<<"$(geometry "$MAIN")"
    [ $((Y + HEIGHT)) -le "$sh" ] || fail "the main window reaches below the screen ($Y + $HEIGHT > $sh)"
    [ $((X + WIDTH)) -le "$sw" ] || fail "the main window reaches beyond the screen's right edge"
    xprop -id "$IMAGE" _NET_WM_ALLOWED_ACTIONS | grep -q MAXIMIZE &&
        fail "the fixed-size picture window offers to be maximised"
    return 0
}

# ---------------------------------------------------------------------------
SIZE=1280x800
start_desktop "$SIZE"
start_editor
check_fit
transient_for_main "$IMAGE" "the picture window"
above_main "$IMAGE" "after opening"
shot "windows_${SIZE}_opened.png"

# A click on the menu bar (it opens the File menu) and Escape.
read -r X Y W H <<<"$(geometry "$MAIN")"
xdotool mousemove $((X + 20)) $((Y + 8)) click 1
sleep 0.7
shot "windows_${SIZE}_menu_open.png"
xdotool key Escape
sleep 0.5
above_main "$IMAGE" "after a click on the menu bar"

# Levels (Image > Levels Adjustment): a side panel in the main window's left
# column; the picture stays right of it.
ORIGINAL=$(pixel)
keys_on "$MAIN" alt+i l
sleep 1.5
shot "windows_${SIZE}_levels.png"
read -r MX MY MW MH <<<"$(geometry "$MAIN")"
read -r IX IY IW IH <<<"$(geometry "$IMAGE")"
[ "$IX" -ge $((MX + 4 + 254)) ] || fail "the picture ($IX) covers the Levels panel's column (up to $((MX + 258)))"
above_main "$IMAGE" "with Levels open"
# A click in the panel's column, then Escape typed on the picture closes it.
xdotool mousemove $((MX + 100)) $((MY + 200)) click 1
sleep 0.5
above_main "$IMAGE" "after a click on the Levels panel"
cancel_side_panel
# The docked tool menu belongs to the main window too: after the panel it is
# still mapped above the maximised main window.
TOOLS=$(wait_window '^Tools$' 10) || fail "the tool menu is not shown after the panel"
transient_for_main "$TOOLS" "the tool menu"
above_main "$TOOLS" "the tool menu after a panel"

# Histogram equalization: a captioned panel of its own, beside the picture.
keys_on "$MAIN" alt+a b Down Return
PANEL=$(wait_window '^Adjust Levels$' 20) || fail "the equalization panel did not open"
sleep 1
shot "windows_${SIZE}_equalization_panel.png"
transient_for_main "$PANEL" "the equalization panel"
disjoint "$(geometry "$PANEL")" "$(geometry "$IMAGE")" ||
    fail "the panel $(geometry "$PANEL") meets the picture $(geometry "$IMAGE")"
read -r PX PY PW PH <<<"$(geometry "$PANEL")"
xdotool mousemove $((PX + 20)) $((PY + 20)) click 1
sleep 0.5
above_main "$IMAGE" "after a click on the panel"
above_main "$PANEL" "the panel after a click on it"
cancel_panel || fail "Escape typed on the picture did not cancel the panel"
await_pixel "$ORIGINAL" || fail "the cancelled panels changed the picture"

# Shortcuts from the picture window: Ctrl+Z is greyed before any change.
keys_on "$IMAGE" ctrl+z
await_pixel "$ORIGINAL" || fail "Ctrl+Z acted with nothing to undo"
keys_on "$MAIN" alt+i i   # Image > Invert Image
await_pixel "!$ORIGINAL" || fail "Invert did not change the picture"
INVERTED=$(pixel)
keys_on "$IMAGE" ctrl+z
await_pixel "$ORIGINAL" || fail "Ctrl+Z on the picture window did not undo"
keys_on "$IMAGE" ctrl+y
await_pixel "$INVERTED" || fail "Ctrl+Y did not redo"
keys_on "$IMAGE" ctrl+z
await_pixel "$ORIGINAL" || fail "Ctrl+Z did not undo again"
keys_on "$IMAGE" ctrl+shift+z
await_pixel "$INVERTED" || fail "Ctrl+Shift+Z did not redo"

# Ctrl+O with a broken file: an error, and the picture is still there.
keys_on "$IMAGE" ctrl+o
DIALOG=$(wait_window '^Open File -- Pictavio Image Editor$' 20) || fail "Ctrl+O did not bring the open dialog"
sleep 0.5
xdotool type --delay 20 "$PHOTO"
sleep 1.5
shot "windows_${SIZE}_open_dialog.png"
xdotool key ctrl+a
xdotool type --delay 20 "$BROKEN"
xdotool key Return
ERROR=$(wait_question '^(Open File|Open Error|Error)$') || fail "no message for the broken file"
sleep 0.5
shot "windows_${SIZE}_message_box.png"
keys_on "$ERROR" Return
sleep 1
xwininfo -id "$IMAGE" 2>/dev/null | grep -q IsViewable || fail "the open picture was closed for a broken file"
await_pixel "$INVERTED" || fail "the picture changed after the failed open"

# Ctrl+Q with the change unsaved: the save question. Cancel stays; No ends.
keys_on "$IMAGE" ctrl+q
Q=$(wait_question '^Pictavio Image Editor$') || fail "Ctrl+Q did not ask"
shot "windows_${SIZE}_save_question.png"
keys_on "$Q" Escape
sleep 1
kill -0 "$EDITOR_PID" 2>/dev/null || fail "Cancel on the save question ended the editor"
keys_on "$IMAGE" ctrl+q
Q=$(wait_question '^Pictavio Image Editor$') || fail "Ctrl+Q did not ask again"
keys_on "$Q" n   # No: a plain exit question has no such button
for _ in $(seq 100); do kill -0 "$EDITOR_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$EDITOR_PID" 2>/dev/null && fail "No on the save question did not end the editor"
wait "$EDITOR_PID"
RC=$?
EDITOR_PID=
[ "$RC" -eq 0 ] || fail "the editor ended with code $RC"
ls "$WORK"/pictavio-* >/dev/null 2>&1 && fail "temporary files were left behind"
stop_all

# ---------------------------------------------------------------------------
SIZE=1920x1080
start_desktop "$SIZE"
start_editor
check_fit
above_main "$IMAGE" "after opening"
keys_on "$MAIN" alt+a b Down Return
PANEL=$(wait_window '^Adjust Levels$' 20) || fail "the equalization panel did not open"
sleep 1
shot "windows_${SIZE}_equalization_panel.png"
disjoint "$(geometry "$PANEL")" "$(geometry "$IMAGE")" ||
    fail "the panel $(geometry "$PANEL") meets the picture $(geometry "$IMAGE")"
cancel_panel || fail "Escape typed on the picture did not cancel the panel"
keys_on "$MAIN" alt+i l
sleep 1.5
shot "windows_${SIZE}_levels.png"
read -r MX MY MW MH <<<"$(geometry "$MAIN")"
read -r IX IY IW IH <<<"$(geometry "$IMAGE")"
[ "$IX" -ge $((MX + 4 + 254)) ] || fail "the picture covers the Levels panel's column"
cancel_side_panel
# Nothing changed: Ctrl+Q asks only whether to end.
keys_on "$MAIN" ctrl+q
Q=$(wait_question '^Pictavio Image Editor$') || fail "Ctrl+Q did not ask"
keys_on "$Q" n   # not a button of the plain question: nothing happens
sleep 1
kill -0 "$EDITOR_PID" 2>/dev/null || fail "an unchanged picture got the save question"
keys_on "$Q" Return
for _ in $(seq 100); do kill -0 "$EDITOR_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$EDITOR_PID" 2>/dev/null && fail "OK on the exit question did not end the editor"
wait "$EDITOR_PID"
EDITOR_PID=
stop_all
echo "windows_e2e: ok"
