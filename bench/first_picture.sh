#!/usr/bin/env bash
# How long the editor takes to put a picture given on its command line on the
# screen, against what that needs at the least: libjpeg-turbo's own decode of
# the file (djpeg) plus the editor's time to its start screen without a
# picture. Prints the medians and the ratio
#   first picture / (djpeg decode + start screen)
#
# "On screen" is measured from outside, as a user sees it: the editor runs on
# its own Xvfb display with openbox; a poller launches it, waits for the
# picture window (its title holds the file name), then reads a 48 x 48 block
# at the window's centre straight from the X server (XGetImage) every few
# milliseconds, with the time each read ended. Once the block has not changed
# for two seconds its content is the final state; the time on screen is the
# end of the first read from which on every read equals the final state. The
# start screen is timed the same way on the main window's centre.
#
# Every run is cold as a user meets it: a fresh home with the install marker,
# the update question declined and the start-up displays (first-start help)
# off, and a pause before the run.
#
# Usage: bench/first_picture.sh [--runs N] [--pause S] [--picture FILE.jpg]
#                               [--editor PATH] [--size WxH]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
editor=$here/build/release/pictavio
runs=5
pause=3
picture=
size=1920x1080
while (($#)); do
  case $1 in
    --runs) runs=$2; shift ;;
    --pause) pause=$2; shift ;;
    --picture) picture=$2; shift ;;
    --editor) editor=$2; shift ;;
    --size) size=$2; shift ;;
    -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
    *) echo "first_picture: unknown option $1" >&2; exit 1 ;;
  esac
  shift
done
[[ -x $editor ]] || { echo "first_picture: build pictavio first ($editor)"; exit 1; }
need=()
command -v djpeg >/dev/null || need+=(libjpeg-turbo-progs)
command -v Xvfb >/dev/null || need+=(xvfb)
command -v openbox >/dev/null || need+=(openbox)
command -v xdotool >/dev/null || need+=(xdotool)
command -v xprop >/dev/null || need+=(x11-utils)
if ((${#need[@]})); then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

work=$(mktemp -d)
xvfb_pid= wm_pid=
cleanup() {
  [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

if [[ -z $picture ]]; then
  # A 24-megapixel photo-like JPEG (6000 x 4000, 4:2:0, quality 92): smooth
  # fields and grain, made with the batch tool from a generated bitmap.
  echo "first_picture: making the 24-megapixel test photo..."
  python3 - "$work/src.ppm" <<'EOF'
import random, sys
w, h = 6000, 4000
random.seed(7)
# Rows of a few smooth bands with noise; written as binary PPM.
with open(sys.argv[1], 'wb') as f:
    f.write(b'P6\n%d %d\n255\n' % (w, h))
    base = bytearray()
    for x in range(w):
        base += bytes(((x * 7) // 50 % 256, (x // 30 + 80) % 256, (255 - x // 25) % 256))
    noise = bytes(random.randrange(0, 24) for _ in range(w * 3 + 997))
    for y in range(h):
        off = (y * 131) % 997
        shift = (y // 16) % 64
        row = bytes((b + n + shift) & 255 for b, n in zip(base, noise[off:off + w * 3]))
        f.write(row)
EOF
  command -v cjpeg >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libjpeg-turbo-progs >/dev/null
  cjpeg -quality 92 -sample 2x2 -outfile "$work/photo.jpg" "$work/src.ppm"
  rm -f "$work/src.ppm"
  picture=$work/photo.jpg
else
  cp "$picture" "$work/photo.jpg"
  picture=$work/photo.jpg
fi

# The display and the window manager.
exec 7>"$work/displayno"
Xvfb -displayfd 7 -screen 0 "${size}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 7>&-
for _ in $(seq 50); do [[ -s $work/displayno ]] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/displayno")"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

# One run: launches the editor (with or without the picture) and prints the
# seconds from launch to the final state of the watched window's centre.
cat >"$work/watch.py" <<'EOF'
import ctypes, ctypes.util, hashlib, os, re, subprocess, sys, time
editor, home, title, picture = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
x11 = ctypes.CDLL(ctypes.util.find_library('X11'))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XDestroyImage = None
class XImage(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int),
                ('format', ctypes.c_int), ('data', ctypes.c_void_p), ('byte_order', ctypes.c_int),
                ('bitmap_unit', ctypes.c_int), ('bitmap_bit_order', ctypes.c_int), ('bitmap_pad', ctypes.c_int),
                ('depth', ctypes.c_int), ('bytes_per_line', ctypes.c_int), ('bits_per_pixel', ctypes.c_int)]
x11.XFree.argtypes = [ctypes.c_void_p]
dpy = x11.XOpenDisplay(None)
root = x11.XDefaultRootWindow(dpy)
B = 48
def grab(x, y):
    p = x11.XGetImage(dpy, root, x, y, B, B, 0xFFFFFFFF, 2)  # ZPixmap
    if not p:
        return None
    img = XImage.from_address(p)
    data = ctypes.string_at(img.data, img.bytes_per_line * B)
    x11.XFree(ctypes.c_void_p(img.data))
    x11.XFree(ctypes.c_void_p(p))
    return hashlib.md5(data).digest()
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + '/config', XDG_DATA_HOME=home + '/data',
           XDG_CACHE_HOME=home + '/cache', TMPDIR=home)
args = [editor] + ([picture] if picture != '-' else [])
t0 = time.monotonic()
proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
win = None
deadline = t0 + 60
while win is None and time.monotonic() < deadline:
    out = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', title],
                         capture_output=True, text=True).stdout.split()
    if out:
        win = out[0]
        break
    time.sleep(0.01)
if win is None:
    proc.kill(); print('nan'); sys.exit(0)
g = dict(l.split('=') for l in subprocess.run(['xdotool', 'getwindowgeometry', '--shell', win],
         capture_output=True, text=True).stdout.split())
cx = int(g['X']) + int(g['WIDTH']) // 2 - B // 2
cy = int(g['Y']) + int(g['HEIGHT']) // 2 - B // 2
samples = []
last_change = time.monotonic()
while True:
    h = grab(cx, cy)
    t = time.monotonic()
    if samples and h != samples[-1][1]:
        last_change = t
    samples.append((t, h))
    if t - last_change > 2.0 or t > deadline:
        break
    time.sleep(0.004)
final = samples[-1][1]
first = len(samples) - 1
while first > 0 and samples[first - 1][1] == final:
    first -= 1
proc.terminate()
try:
    proc.wait(5)
except subprocess.TimeoutExpired:
    proc.kill()
print('%.3f' % (samples[first][0] - t0))
EOF

fresh_home() {
  local home=$work/home
  rm -rf "$home"
  mkdir -p "$home/config/pictavio" "$home/data/pictavio" "$home/cache"
  touch "$home/data/pictavio/installed"
  printf 'pictavio-settings 1\ni update_check_answer 2\ni interactive_tips 0\n' >"$home/config/pictavio/settings"
  echo "$home"
}
median() { sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

echo "first_picture: $(basename "$editor") at $size, $runs runs, ${pause}s pause; load average $(cut -d' ' -f1-3 /proc/loadavg)"
: >"$work/decode" ; : >"$work/start" ; : >"$work/picture"
name=$(basename "$picture")
for ((r = 0; r < runs; r++)); do
  sleep "$pause"
  /usr/bin/time -f '%e' -o "$work/t" djpeg -ppm -outfile /dev/null "$picture"
  cat "$work/t" >>"$work/decode"
  sleep "$pause"
  python3 "$work/watch.py" "$editor" "$(fresh_home)" '^Pictavio Image Editor$' - >>"$work/start"
  sleep "$pause"
  python3 "$work/watch.py" "$editor" "$(fresh_home)" "$name" "$picture" >>"$work/picture"
done
d=$(median <"$work/decode"); s=$(median <"$work/start"); p=$(median <"$work/picture")
printf 'djpeg decode      %6.3f s  (runs: %s)\n' "$d" "$(tr '\n' ' ' <"$work/decode")"
printf 'start screen      %6.3f s  (runs: %s)\n' "$s" "$(tr '\n' ' ' <"$work/start")"
printf 'first picture     %6.3f s  (runs: %s)\n' "$p" "$(tr '\n' ' ' <"$work/picture")"
awk -v d="$d" -v s="$s" -v p="$p" 'BEGIN{printf "ratio first picture / (decode + start screen) = %.2f\n", p/(d+s)}'
echo "first_picture: load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
