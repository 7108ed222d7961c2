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
E2E_NAME=views_e2e
E2E_WORK_PREFIX=pvviews
. "$(dirname "$0")/lib.sh" "$@"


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
    open_photo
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
