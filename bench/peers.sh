#!/usr/bin/env bash
# Times pictavio-cli against libvips, GraphicsMagick and ImageMagick on the
# same whole-file jobs and prints ratios ours/theirs (below 1.0: we are faster).
# The peer tools are installed here only, for benchmarking; the project itself
# never depends on them.
# Usage: bench/peers.sh [path/to/pictavio-cli] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$here/build/release/pictavio-cli}
runs=${2:-3}
[[ -x $cli ]] || { echo "peers: build pictavio-cli first ($cli)"; exit 1; }

need=()
command -v vips >/dev/null || need+=(libvips-tools)
command -v gm >/dev/null || need+=(graphicsmagick)
command -v convert >/dev/null && convert -version 2>/dev/null | grep -q ImageMagick || need+=(imagemagick)
if ((${#need[@]})); then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MAGICK_TEMPORARY_PATH=$work

# A 6000 x 4000 picture with detail everywhere (plasma is slow at full size,
# so it is made small and enlarged, then given grain).
echo "peers: making the 24-megapixel test pictures..."
convert -size 1500x1000 -seed 7 plasma:fractal -blur 0x1 -resize 6000x4000\! \
  -attenuate 0.3 +noise Gaussian -depth 16 -define tiff:endian=msb -compress none "$work/in16.tif"
convert "$work/in16.tif" -depth 8 -quality 95 "$work/in.jpg"
# The same picture as a 16-bit PNG (zlib level 6) and as a HEIC photo.
convert "$work/in16.tif" -depth 16 -define png:compression-level=6 "$work/in16.png"
command -v heif-enc >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  libheif-examples >/dev/null
convert "$work/in16.tif" -depth 8 "$work/in8.png"
heif-enc -q 90 -o "$work/in.heic" "$work/in8.png" >/dev/null

best() {  # best wall time in ms of $runs runs of "$@"
  local b=999999999 t0 t1 i
  for ((i = 0; i < runs; i++)); do
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo "FAILED: $*" >&2; echo 999999999; return; }
    t1=$(date +%s%N)
    (( (t1 - t0) / 1000000 < b )) && b=$(( (t1 - t0) / 1000000 ))
  done
  echo "$b"
}

printf '%-22s %9s %9s %9s %9s   %s\n' job ours vips gm convert "ours/fastest"
job() {  # name, ours..., --, vips..., --, gm..., --, convert...
  local name=$1; shift
  local -a cmds=() cur=()
  for a in "$@"; do
    if [[ $a == "--" ]]; then cmds+=("$(printf '%q ' "${cur[@]}")"); cur=(); else cur+=("$a"); fi
  done
  cmds+=("$(printf '%q ' "${cur[@]}")")
  local -a t=()
  for c in "${cmds[@]}"; do t+=("$(eval best $c)"); done
  local fastest=${t[1]}
  for x in "${t[@]:2}"; do (( x < fastest )) && fastest=$x; done
  printf '%-22s %7sms %7sms %7sms %7sms   %s\n' "$name" "${t[0]}" "${t[1]}" "${t[2]}" "${t[3]}" \
    "$(awk -v a="${t[0]}" -v b="$fastest" 'BEGIN{printf "%.2f", a/b}')"
}

o=$work/out
job "tiff16 in+out" "$cli" -q "$work/in16.tif" -o "$o.tif" -- \
  vips copy "$work/in16.tif" "$o.tif" -- \
  gm convert "$work/in16.tif" -depth 16 -compress none "$o.tif" -- \
  convert "$work/in16.tif" -depth 16 -compress none "$o.tif"
job "jpeg in+out q95" "$cli" -q "$work/in.jpg" --quality 9 -o "$o.jpg" -- \
  vips copy "$work/in.jpg" "$o.jpg[Q=95]" -- \
  gm convert "$work/in.jpg" -quality 95 "$o.jpg" -- \
  convert "$work/in.jpg" -quality 95 "$o.jpg"
job "resize 50% (area)" "$cli" -q "$work/in.jpg" --resize 50% --quality 9 -o "$o.jpg" -- \
  vips shrink "$work/in.jpg" "$o.jpg[Q=95]" 2 2 -- \
  gm convert "$work/in.jpg" -scale 50% -quality 95 "$o.jpg" -- \
  convert "$work/in.jpg" -scale 50% -quality 95 "$o.jpg"
job "rotate 90" "$cli" -q "$work/in.jpg" --rotate cw --quality 9 -o "$o.jpg" -- \
  vips rot "$work/in.jpg" "$o.jpg[Q=95]" d90 -- \
  gm convert "$work/in.jpg" -rotate 90 -quality 95 "$o.jpg" -- \
  convert "$work/in.jpg" -rotate 90 -quality 95 "$o.jpg"
# Detail and light. Our blur level 10 is two box passes of radius 10, about
# a Gaussian of sigma 8.6; the one-click sharpen is a 3 x 3 unsharp mask.
job "blur level 10" "$cli" -q "$work/in.jpg" --blur 10 --quality 9 -o "$o.jpg" -- \
  vips gaussblur "$work/in.jpg" "$o.jpg[Q=95]" 8.6 -- \
  gm convert "$work/in.jpg" -blur 0x8.6 -quality 95 "$o.jpg" -- \
  convert "$work/in.jpg" -blur 0x8.6 -quality 95 "$o.jpg"
job "sharpen (one-click)" "$cli" -q "$work/in.jpg" --sharpen --quality 9 -o "$o.jpg" -- \
  vips sharpen "$work/in.jpg" "$o.jpg[Q=95]" -- \
  gm convert "$work/in.jpg" -unsharp 0x1 -quality 95 "$o.jpg" -- \
  convert "$work/in.jpg" -unsharp 0x1 -quality 95 "$o.jpg"
# Local contrast: our shadows, highlights and smart contrast against vips'
# local histogram equalisation and the peers' wide unsharp mask (local
# contrast enhancement), the nearest local-contrast jobs they have.
# (hist_local reads out of order, which the JPEG reader refuses: it reads
# an uncompressed copy.)
vips copy "$work/in.jpg" "$work/in.v"
job "light (local contrast)" "$cli" -q "$work/in.jpg" --light shadows=150,highlights=120,contrast=40 --quality 9 -o "$o.jpg" -- \
  vips hist_local "$work/in.v" "$o.jpg[Q=95]" 64 64 --max-slope 3 -- \
  gm convert "$work/in.jpg" -unsharp 0x60+0.5+0 -quality 95 "$o.jpg" -- \
  convert "$work/in.jpg" -unsharp 0x60+0.5+0 -quality 95 "$o.jpg"
# PNG at zlib level 6 for every writer; reading alone is timed as a read and
# a cheap write of the same size (BMP for all).
job "png16 read" "$cli" -q "$work/in16.png" -o "$o.bmp" -- \
  vips copy "$work/in16.png" "$o.bmp" -- \
  gm convert "$work/in16.png" "$o.bmp" -- \
  convert "$work/in16.png" "$o.bmp"
job "png16 write (tif in)" "$cli" -q "$work/in16.tif" -o "$o.png" -- \
  vips copy "$work/in16.tif" "$o.png[compression=6]" -- \
  gm convert "$work/in16.tif" -depth 16 -quality 65 "$o.png" -- \
  convert "$work/in16.tif" -depth 16 -define png:compression-level=6 "$o.png"
job "heic open" "$cli" -q "$work/in.heic" -o "$o.bmp" -- \
  vips copy "$work/in.heic" "$o.bmp" -- \
  gm convert "$work/in.heic" "$o.bmp" -- \
  convert "$work/in.heic" "$o.bmp"
