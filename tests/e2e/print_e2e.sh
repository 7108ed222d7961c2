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

PICTAVIO=$1
CLI=$2
SOURCE=${3:-/usr/lib/python3/dist-packages/skimage/data/astronaut.png}
SHOTS=${PICTAVIO_E2E_SHOTS:-}
SIZE=${PRINT_E2E_SCREEN:-1280x800}

fail() {
    echo "print_e2e: FAIL ($SIZE): $*" >&2
    [ -n "${WORK:-}" ] && [ -f "$WORK/editor.log" ] && sed 's/^/  editor: /' "$WORK/editor.log" >&2
    exit 1
}
for tool in xdotool xwininfo Xvfb openbox python3 pdftoppm pdfinfo; do
    command -v $tool >/dev/null || { echo "print_e2e: SKIP: $tool is not installed"; exit 77; }
done
[ -f "$SOURCE" ] || { echo "print_e2e: SKIP: no photograph at $SOURCE"; exit 77; }
if command -v lpstat >/dev/null && lpstat -d 2>/dev/null | grep -q 'system default destination'; then
    echo "print_e2e: SKIP: a printer is installed (Print would go to it)"; exit 77
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/pvprint.XXXXXX")
EDITOR_PID= XVFB_PID= WM_PID=
cleanup() {
    [ -n "$EDITOR_PID" ] && kill "$EDITOR_PID" 2>/dev/null && wait "$EDITOR_PID" 2>/dev/null
    [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null && wait "$WM_PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
shot() {
    [ -n "$SHOTS" ] || return 0
    mkdir -p "$SHOTS"
    command -v import >/dev/null && import -display "$DISPLAY" -window root "$SHOTS/$1" 2>/dev/null
}

# A camera-sized photograph: the source tripled, 300 pixels per inch.
PHOTO="$WORK/photo.jpg"
"$CLI" -q "$SOURCE" --resize 300% --dpi 300 -o "$PHOTO" || fail "could not make the photograph"
read -r PW PH < <(python3 - "$PHOTO" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
i = 2
while i < len(d):
    m, n = d[i + 1], struct.unpack('>H', d[i + 2:i + 4])[0]
    if m in (0xC0, 0xC1, 0xC2):
        h, w = struct.unpack('>HH', d[i + 5:i + 9]); print(w, h); break
    i += 2 + n
PY
)
[ -n "$PW" ] || fail "could not read the photograph's size"

exec 7>"$WORK/displayno"
Xvfb -displayfd 7 -screen 0 "${SIZE}x24" -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
exec 7>&-
for _ in $(seq 50); do [ -s "$WORK/displayno" ] && break; sleep 0.1; done
[ -s "$WORK/displayno" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$WORK/displayno")"
openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
WM_PID=$!
sleep 1

export XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" HOME="$WORK" TMPDIR="$WORK"
mkdir -p "$XDG_CONFIG_HOME/pictavio" "$XDG_DATA_HOME/pictavio" "$XDG_CACHE_HOME"
touch "$XDG_DATA_HOME/pictavio/installed"   # no installation question
printf 'pictavio-settings 1\ni update_check_answer 2\n' >"$XDG_CONFIG_HOME/pictavio/settings"
"$PICTAVIO" "$PHOTO" >"$WORK/editor.log" 2>&1 &
EDITOR_PID=$!

wait_window() {  # name-regex seconds -> window id
    local i id
    for i in $(seq $(($2 * 10))); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
        if [ -n "$id" ]; then echo "$id"; return 0; fi
        kill -0 "$EDITOR_PID" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
origin() {  # id -> "x y" of the client area on the screen
    xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} END{print x, y}'
}
click_at() {  # window x y (client coordinates)
    local ox oy
    read -r ox oy <<<"$(origin "$1")"
    xdotool mousemove --sync $((ox + $2)) $((oy + $3)) click 1
    sleep 0.5
}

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
