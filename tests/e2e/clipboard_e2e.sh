#!/usr/bin/env bash
# The clipboard with other programs, snapshots and Revert, on a real desktop
# (Xvfb with openbox), with xclip standing for the other program:
#  - Ctrl+C in the editor: xclip lists image/png and image/bmp and gets a PNG
#    and a bitmap of the picture's size;
#  - a PNG put on the clipboard by xclip: Ctrl+V opens it as "Image Pasted
#    from Clipboard" at its size;
#  - Take Snapshot, the Load Snapshot window beside the picture, Revert.
#
# usage: clipboard_e2e.sh PICTAVIO PICTAVIO_CLI
# PICTAVIO_E2E_SHOTS=<folder> keeps screenshots there.
set -u

SIZE=${PICTAVIO_E2E_SIZE:-1920x1080}
E2E_NAME=clipboard_e2e
E2E_WORK_PREFIX=pvclip
E2E_TOOLS=xclip
E2E_PHOTO=none
# xclip serves its selection from a child of its own: end those of this display.
e2e_before_stop() {
    [ -n "${DISPLAY:-}" ] || return 0
    local p
    for p in $(pgrep -x xclip 2>/dev/null); do
        tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "DISPLAY=$DISPLAY" && kill "$p" 2>/dev/null
    done
    return 0
}
. "$(dirname "$0")/lib.sh" "$@"

# A photograph at camera-like size when one is at hand, else a made picture.
PHOTO="$WORK/pics/photo.jpg"
SAMPLES=/usr/lib/python3/dist-packages/skimage/data
if [ -f "$SAMPLES/coffee.png" ] && command -v convert >/dev/null; then
    convert "$SAMPLES/coffee.png" -resize 400% -quality 92 "$PHOTO" || fail "could not make the photograph"
    OTHER="$SAMPLES/astronaut.png"
else
    python3 - "$WORK/src.bmp" <<'PYEOF' || fail "could not write the source bitmap"
import math, struct, sys
w, h = 1200, 800
row = (w * 3 + 3) & ~3
data = bytearray()
for y in range(h):
    r = bytearray()
    for x in range(w):
        v = int(127 + 100 * math.sin(x / 37.0) * math.cos(y / 23.0))
        r += bytes((max(0, min(255, 220 - y // 8)), max(0, min(255, 110 + v // 3)), max(0, min(255, 60 + v // 5))))
    data += r + b'\0' * (row - w * 3)
hdr = b'BM' + struct.pack('<IHHI', 54 + len(data), 0, 0, 54) + \
      struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
open(sys.argv[1], 'wb').write(hdr + data)
PYEOF
    "$CLI" -q "$WORK/src.bmp" -o "$PHOTO" || fail "could not make the JPEG"
    OTHER=
fi
read -r PW PH <<<"$(jpeg_size "$PHOTO")"
[ -n "$PW" ] || fail "could not read the photograph's size"
if [ -z "$OTHER" ]; then
    OTHER="$WORK/other.png"
    "$CLI" -q "$PHOTO" -o "$OTHER" || fail "could not make the PNG"
fi

start_desktop "$SIZE"

# Size and bit depth of a PNG ("w h depth"), or of a bitmap file ("w h bits").
picture_size() {
    python3 - "$1" <<'PYEOF'
import struct, sys
d = open(sys.argv[1], 'rb').read()
if d[:8] == b'\x89PNG\r\n\x1a\n':
    w, h, depth = struct.unpack('>IIB', d[16:25]); print(w, h, depth)
elif d[:2] == b'BM':
    w, h = struct.unpack('<ii', d[18:26]); bits = struct.unpack('<H', d[28:30])[0]; print(w, abs(h), bits)
else:
    print('none')
PYEOF
}

editor_home
"$PICTAVIO" "$PHOTO" >"$WORK/editor.log" 2>&1 &
EDITOR_PID=$!
MAIN=$(wait_window '^Pictavio Image Editor$' 30) || fail "the main window did not appear"
if FIRST=$(wait_window '^First Things to Do$' 10); then sleep 0.5; keys_on "$FIRST" Escape; fi
IMAGE=$(wait_window "photo\\.jpg  \\(${PW}x${PH}" 30) || fail "no picture window"
sleep 1

# --- Copy: the editor to another program -----------------------------------
keys_on "$IMAGE" ctrl+c
sleep 0.5
TARGETS=$(timeout 10 xclip -o -selection clipboard -t TARGETS 2>/dev/null)
echo "$TARGETS" | grep -qx 'image/png' || fail "Ctrl+C offers no image/png (targets: $TARGETS)"
echo "$TARGETS" | grep -qx 'image/bmp' || fail "Ctrl+C offers no image/bmp (targets: $TARGETS)"
timeout 60 xclip -o -selection clipboard -t image/png >"$WORK/copied.png" 2>/dev/null || fail "xclip could not read the PNG"
[ "$(picture_size "$WORK/copied.png")" = "$PW $PH 8" ] ||
    fail "the copied PNG is $(picture_size "$WORK/copied.png"), not $PW x $PH at 8 bits"
timeout 60 xclip -o -selection clipboard -t image/bmp >"$WORK/copied.bmp" 2>/dev/null || fail "xclip could not read the bitmap"
[ "$(picture_size "$WORK/copied.bmp")" = "$PW $PH 24" ] ||
    fail "the copied bitmap is $(picture_size "$WORK/copied.bmp"), not $PW x $PH at 24 bits"
# The pixels are the picture's: the batch tool reads both copies alike.
"$CLI" -q "$WORK/copied.png" -o "$WORK/from_png.bmp" || fail "the copied PNG does not open"
cmp -s <(tail -c +55 "$WORK/from_png.bmp") <(tail -c +55 "$WORK/copied.bmp") ||
    fail "the PNG and the bitmap on the clipboard differ"

# --- Snapshots and Revert ------------------------------------------------------
keys_on "$MAIN" alt+i i                 # Image > Invert Image
sleep 1
keys_on "$MAIN" alt+s Return            # Snapshot > Take Snapshot
sleep 2
[ "$(ls "$WORK"/pictavio-*/tq_Snapshot_44677812_0.snapshot 2>/dev/null | wc -l)" = 1 ] ||
    fail "the snapshot file is not in the editor's private folder"
# View/Load Snapshots: the last item but one of the View menu.
# (the menu opens on its first item; Up wraps to the last).
keys_on "$MAIN" alt+v
xdotool key Up Up Return
PANEL=$(wait_window '^Load Snapshot$' 20) || fail "the Load Snapshot window did not open"
sleep 0.5
read -r X Y <<<"$(xwininfo -id "$PANEL" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} END{print x, y}')"
xdotool mousemove $((X + 10 + 108 + 54)) $((Y + 34 + 50)) click 1   # Snapshot 1
sleep 2
shot "clipboard_${SIZE}_load_snapshot.png"
xdotool mousemove $((X + 10 + 54)) $((Y + 34 + 50)) click 1         # the original
sleep 2
shot "clipboard_${SIZE}_load_snapshot_original.png"
keys_on "$PANEL" Escape
xdotool mousemove $((X + 240 + 40)) $((Y + 34 + 124 + 6 + 82 + 13)) click 1   # Cancel
sleep 1
# File: the last item but one is Revert to Original Image (Print is last).
keys_on "$MAIN" alt+f Up Up Return
sleep 2
shot "clipboard_${SIZE}_reverted.png"

# --- Paste: another program to the editor ----------------------------------
xclip -selection clipboard -t image/png -i "$OTHER" || fail "xclip could not offer the PNG"
sleep 0.5
read -r OW OH _ <<<"$(picture_size "$OTHER")"
keys_on "$IMAGE" ctrl+v
# The reverted picture counts as changed: the save question comes first.
if Q=$(wait_window '^Open File$' 5); then keys_on "$Q" n; fi
PASTED=$(wait_window "^Image Pasted from Clipboard  \\(${OW}x${OH}" 30) || fail "Ctrl+V did not open the pasted picture"
sleep 1.5
shot "clipboard_${SIZE}_pasted.png"

kill "$EDITOR_PID" 2>/dev/null
wait "$EDITOR_PID" 2>/dev/null
EDITOR_PID=
echo "clipboard_e2e: OK ($SIZE)"
exit 0
