#!/usr/bin/env bash
# The mask windows on a real desktop (Xvfb with openbox) at 1280 x 800 and
# 1920 x 1080, on a photograph: the colour picker's "Draw Mask" opens the
# mask editor at once; a brush stroke over the middle of the picture paints
# the mask (shown in red) and Ctrl+Z takes it back; Accept returns to "Draw
# Mask", where "Show Mask" off shows the picture itself; the advanced mask
# window takes the mask over (shown on the picture where the stroke was); and a quarter turn of
# the picture while the mask window is open turns the whole picture and
# closes the mask window (its mask no longer fits), leaving the editor
# working.
#
# usage: masks_e2e.sh PICTAVIO PICTAVIO_CLI
# PICTAVIO_E2E_SHOTS=<folder> keeps screenshots there.
set -u
E2E_NAME=masks_e2e
E2E_WORK_PREFIX=pvmasks
. "$(dirname "$0")/lib.sh" "$@"


# The screen pixel at a fraction of the picture window ("r g b").
pixel_at() {  # fx fy (0..1)
    local x y w h
    read -r x y w h <<<"$(geometry "$IMAGE")"
    import -window root -crop "1x1+$(python3 -c "print(int($x + $w * $1))")+$(python3 -c "print(int($y + $h * $2))")" \
        -depth 8 txt:- 2>/dev/null | tail -1 | sed -E 's/.*\(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3/'
}
# A control of a window, at its client coordinates.
click_in() {  # window x y
    local x y w h
    xdotool windowactivate --sync "$1" 2>/dev/null
    read -r x y w h <<<"$(geometry "$1")"
    xdotool mousemove $((x + $2)) $((y + $3))
    sleep 0.3
    xdotool click 1
    sleep 1.5
}
# A horizontal stroke across the middle of the picture.
stroke() {
    local x y w h i
    read -r x y w h <<<"$(geometry "$IMAGE")"
    xdotool mousemove $((x + w * 2 / 5)) $((y + h / 2)) mousedown 1
    for i in $(seq 0 20); do
        xdotool mousemove $((x + w * 2 / 5 + i * w / 100)) $((y + h / 2))
        sleep 0.05
    done
    xdotool mouseup 1
    sleep 1.5
}

run_size() {
    SIZE=$1
    start_desktop "$SIZE"
    open_photo
    local middle corner

    # Mask > Open Light and Color Picker, then its "Draw Mask": the mask
    # editor opens at once (the picker goes).
    keys_on "$MAIN" alt+k l
    PICKER=$(wait_window '^Light & Color Masker$' 15) || fail "Mask > Open Light and Color Picker showed no window"
    shot "masks_${SIZE}_picker.png"
    click_in "$PICKER" 138 410
    BRUSH=$(wait_window '^Mask Editor$' 15) || fail "the picker's Draw Mask did not open the mask editor"
    gone "$PICKER" 5 || fail "the colour picker stayed open beside the mask editor"
    middle=$(pixel_at 0.5 0.5)
    corner=$(pixel_at 0.1 0.9)

    # A stroke paints the mask over the middle: shown in red there, not in
    # the corner; Ctrl+Z takes the stroke back.
    stroke
    shot "masks_${SIZE}_stroke.png"
    [ "$(pixel_at 0.5 0.5)" != "$middle" ] || fail "the brush stroke did not show on the picture"
    [ "$(pixel_at 0.1 0.9)" = "$corner" ] || fail "the brush stroke changed the corner of the picture"
    keys_on "$BRUSH" ctrl+z
    sleep 1
    [ "$(pixel_at 0.5 0.5)" = "$middle" ] || fail "Ctrl+Z did not take the stroke back: $(pixel_at 0.5 0.5) not $middle"
    stroke

    # Accept: back to "Draw Mask" with the mask drawn.
    click_in "$BRUSH" 60 210
    DRAW=$(wait_window '^Draw Mask$' 15) || fail "Accept in the mask editor did not show Draw Mask"
    gone "$BRUSH" 5 || fail "the mask editor stayed open after Accept"
    shot "masks_${SIZE}_draw_mask.png"
    # "Show Mask" off: the picture as it is, the stroke gone from it.
    local shown name
    shown=$(pixel_at 0.5 0.5)
    click_in "$DRAW" 23 108
    sleep 1
    shot "masks_${SIZE}_show_mask_off.png"
    middle=$(pixel_at 0.5 0.5)
    corner=$(pixel_at 0.1 0.9)
    [ "$middle" != "$shown" ] || fail "Show Mask off left the mask on the picture ($shown)"

    # The advanced mask window takes the mask over.
    click_in "$DRAW" 23 280
    ADV=$(wait_window '^Advanced Mask Menu$' 15) || fail "Draw Mask's Advanced Masking showed no window"
    gone "$DRAW" 5 || fail "Draw Mask stayed open beside the advanced mask window"
    sleep 1
    shot "masks_${SIZE}_advanced.png"
    [ "$(pixel_at 0.5 0.5)" != "$middle" ] || fail "the advanced window does not show the drawn mask on the picture"

    # A quarter turn while the mask window is open: the whole picture turns
    # (the size changes, so the mask cannot hold it) and the mask window
    # closes; the editor goes on.
    keys_on "$MAIN" alt+i o 9
    sleep 4
    kill -0 "$EDITOR_PID" 2>/dev/null || fail "the editor ended at a quarter turn with the mask window open"
    name=$(xdotool getwindowname "$IMAGE" 2>/dev/null)
    case "$name" in *"(1067x1600"*) ;; *) fail "the picture did not turn: $name" ;; esac
    gone "$ADV" 10 || fail "the mask window stayed open on a picture of another size"
    shot "masks_${SIZE}_turned.png"
    kill "$EDITOR_PID" 2>/dev/null
    wait "$EDITOR_PID" 2>/dev/null
    EDITOR_PID=
    stop_all
}

run_size 1280x800
run_size 1920x1080
echo "masks_e2e: ok"
