#!/usr/bin/env bash
# Printing a photograph to a PDF file from the editor, on Xvfb with openbox:
# Ctrl+P opens the print panel; a printed width typed in the panel, the top
# left placement and Print (no printer installed: a PDF file chosen in the
# save dialog) give one page with the picture at the margin's corner and of
# the typed width. The page is rendered with pdftoppm and measured.
#
# usage: print_e2e.sh PICTAVIO PICTAVIO_CLI [PHOTO]
# PICTAVIO_E2E_SHOTS=<folder> keeps screenshots and the rendered page there.
set -u

SOURCE=${3:-/usr/lib/python3/dist-packages/skimage/data/astronaut.png}
SIZE=${PRINT_E2E_SCREEN:-1280x800}
E2E_NAME=print_e2e
E2E_WORK_PREFIX=pvprint
E2E_TOOLS="pdftoppm pdfinfo"
E2E_PHOTO=none
[ -f "$SOURCE" ] || { echo "print_e2e: SKIP: no photograph at $SOURCE"; exit 77; }
if command -v lpstat >/dev/null && lpstat -d 2>/dev/null | grep -q 'system default destination'; then
    echo "print_e2e: SKIP: a printer is installed (Print would go to it)"; exit 77
fi
. "$(dirname "$0")/lib.sh" "$@"

# A camera-sized photograph: the source tripled, 300 pixels per inch.
PHOTO="$WORK/photo.jpg"
"$CLI" -q "$SOURCE" --resize 300% --dpi 300 -o "$PHOTO" || fail "could not make the photograph"
read -r PW PH <<<"$(jpeg_size "$PHOTO")"
[ -n "$PW" ] || fail "could not read the photograph's size"

start_desktop "$SIZE"
editor_home
"$PICTAVIO" "$PHOTO" >"$WORK/editor.log" 2>&1 &
EDITOR_PID=$!

if FIRST=$(wait_window '^First Things to Do$' 20); then
    sleep 1
    xdotool windowactivate --sync "$FIRST" 2>/dev/null
    xdotool key --clearmodifiers Escape
fi
IMAGE=$(wait_window 'photo\.jpg  \(' 30) || fail "the picture window did not open"
sleep 2
xdotool windowactivate --sync "$IMAGE" 2>/dev/null
xdotool key --clearmodifiers ctrl+p
PANEL=$(wait_window '^Print$' 10) || fail "Ctrl+P did not open the print panel"
sleep 1
shot "print_panel_open.png"

# Width 5 inches, placement top left, margin 1/2 inch.
click_at "$PANEL" 110 390
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 60 "5"
sleep 0.8
click_at "$PANEL" 346 118
click_at "$PANEL" 390 256            # the margin list opens over the placement box
click_at "$PANEL" 373 210            # "Margin = 1/2\""
sleep 0.8
shot "print_panel_set.png"

click_at "$PANEL" 390 374            # Print
DIALOG=$(wait_window 'Print to PDF File' 10) || fail "Print did not ask for the PDF file"
sleep 0.5
PDF="$WORK/photo.pdf"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "$PDF"
xdotool key Return
for _ in $(seq 100); do [ -s "$PDF" ] && break; sleep 0.1; done
sleep 1
[ -s "$PDF" ] || fail "no PDF was written"
pdfinfo "$PDF" | grep -q '^Pages: *1$' || fail "the PDF has not one page"

# The page at 100 dots per inch: the picture's top left corner half an inch
# from the sheet's, 5 inches wide.
pdftoppm -r 100 -png -singlefile "$PDF" "$WORK/page" || fail "pdftoppm failed"
[ -n "$SHOTS" ] && cp "$WORK/page.png" "$SHOTS/print_page.png"
python3 - "$WORK/page.png" "$PW" "$PH" <<'PY' || fail "the printed page is not as the panel said"
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
pw, ph = int(sys.argv[2]), int(sys.argv[3])
i, idat, w, h = 8, b'', 0, 0
while i < len(data):
    n = struct.unpack('>I', data[i:i + 4])[0]; t = data[i + 4:i + 8]; body = data[i + 8:i + 8 + n]
    if t == b'IHDR': w, h, depth, ctype = struct.unpack('>IIBB', body[:10])
    if t == b'IDAT': idat += body
    i += 12 + n
raw = zlib.decompress(idat); bpp = 3 if ctype == 2 else 4; stride = w * bpp
rows, prev, p = [], bytearray(stride), 0
for y in range(h):
    f = raw[p]; line = bytearray(raw[p + 1:p + 1 + stride]); p += 1 + stride
    for x in range(stride):
        a = line[x - bpp] if x >= bpp else 0; b = prev[x]; c = prev[x - bpp] if x >= bpp else 0
        if f == 1: line[x] = (line[x] + a) & 255
        elif f == 2: line[x] = (line[x] + b) & 255
        elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
        elif f == 4:
            pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
            line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line); prev = line
def ink(x, y): return sum(rows[y][x * bpp:x * bpp + 3]) < 740
xs = [x for x in range(w) if any(ink(x, y) for y in range(0, h, 4))]
ys = [y for y in range(h) if any(ink(x, y) for x in range(0, w, 4))]
left, right, top, bottom = xs[0], xs[-1], ys[0], ys[-1]
print("page %dx%d, picture at (%d, %d) %dx%d" % (w, h, left, top, right - left + 1, bottom - top + 1))
ok = abs(left - 50) <= 2 and abs(top - 50) <= 2 and abs(right - left + 1 - 500) <= 3 and \
     abs(bottom - top + 1 - 500 * ph / pw) <= 3
sys.exit(0 if ok else 1)
PY

# Done closes the panel and leaves the picture unchanged (Undo stays greyed).
click_at "$PANEL" 235 510
sleep 1
xwininfo -id "$PANEL" 2>/dev/null | grep -q IsViewable && fail "Done did not close the print panel"
shot "print_done.png"
echo "print_e2e: ok ($SIZE)"
