#!/usr/bin/env bash
# Times pictavio-cli against libvips, GraphicsMagick and ImageMagick on the
# same whole-file jobs, each tool doing the same work: JPEG written at quality
# 95 with 4:2:0 chroma subsampling by every tool (our quality setting 9),
# uncompressed 16-bit TIFF, the same operation for every job, ImageMagick run
# without Debian's 256 MiB policy cap.
#
# The runs are cold as a user meets them: the tools take turns round by round
# (the first tool of a round rotates), and every run follows a pause, so no
# tool profits from memory the previous run of the same program has just
# given back. Reported are the medians of wall, user and system time and of
# peak RSS, and the ratios ours / fastest peer (wall) and ours / lowest peer
# (user CPU); below 1.0 we are faster.
#
# Pictures: a synthetic 24-megapixel photo (6000 x 4000, detail and grain
# everywhere) and a camera-sized JPEG (--photo FILE, or a real photograph from
# the system enlarged to 5120 x 2880).
#
# The peer tools are installed here only, for benchmarking; the project itself
# never depends on them.
#
# Usage: bench/peers.sh [--quick] [--rounds N] [--pause SECONDS] [--only REGEX]
#                       [--photo FILE.jpg] [--cli PATH] [--keep DIR]
#   --quick   3 rounds, 1 s pauses, the synthetic picture only
#   --only    run the jobs whose name matches REGEX (e.g. 'equalize|auto')
#   --keep    make (or reuse) the test pictures in DIR instead of a temporary one
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cli=$here/build/release/pictavio-cli
rounds=7
pause=4
only=.
photo=
keep=
pictures="synthetic photo"
while (($#)); do
  case $1 in
    --quick) rounds=3; pause=1; pictures=synthetic ;;
    --rounds) rounds=$2; shift ;;
    --pause) pause=$2; shift ;;
    --only) only=$2; shift ;;
    --photo) photo=$2; shift ;;
    --cli) cli=$2; shift ;;
    --keep) keep=$2; shift ;;
    --synthetic-only) pictures=synthetic ;;
    -h|--help) sed -n '2,27p' "$0"; exit 0 ;;
    *) echo "peers: unknown option $1" >&2; exit 1 ;;
  esac
  shift
done
[[ -x $cli ]] || { echo "peers: build pictavio-cli first ($cli)"; exit 1; }

need=()
command -v vips >/dev/null || need+=(libvips-tools)
command -v gm >/dev/null || need+=(graphicsmagick)
[[ -x /usr/bin/convert-im6.q16 ]] || need+=(imagemagick)
[[ -x /usr/bin/time ]] || need+=(time)
if ((${#need[@]})); then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
im=/usr/bin/convert-im6.q16

if [[ -n $keep ]]; then
  work=$keep
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
out=$(mktemp -d)
trap 'rm -rf "$out"; [[ -n $keep ]] || rm -rf "$work"' EXIT

# ImageMagick without the distribution's resource cap (memory 256 MiB, map
# 512 MiB, area 128 MP), which would send a 24 MP picture to a disk cache.
mkdir -p "$work/im-policy"
cat >"$work/im-policy/policy.xml" <<'EOF'
<policymap>
  <policy domain="resource" name="memory" value="16GiB"/>
  <policy domain="resource" name="map" value="32GiB"/>
  <policy domain="resource" name="width" value="1MP"/>
  <policy domain="resource" name="height" value="1MP"/>
  <policy domain="resource" name="area" value="16GP"/>
  <policy domain="resource" name="disk" value="64GiB"/>
</policymap>
EOF
export MAGICK_CONFIGURE_PATH=$work/im-policy
export MAGICK_TEMPORARY_PATH=$out
$im -list resource | grep -q 'Memory: 16GiB' || { echo "peers: could not lift ImageMagick's memory cap" >&2; exit 1; }

# --- the pictures ---------------------------------------------------------------
if [[ ! -s $work/synthetic.jpg ]]; then
  echo "peers: making the synthetic 24-megapixel photo..."
  # Plasma is slow at full size, so it is made small, enlarged and given grain.
  $im -size 1500x1000 -seed 7 plasma:fractal -blur 0x1 -resize 6000x4000\! \
    -attenuate 0.3 +noise Gaussian -depth 16 -define tiff:endian=lsb -compress none "$work/synthetic16.tif"
  $im "$work/synthetic16.tif" -depth 8 -quality 92 -sampling-factor 4:2:0 "$work/synthetic.jpg"
fi
if [[ " $pictures " == *" photo "* && ! -s $work/photo.jpg ]]; then
  if [[ -n $photo ]]; then
    cp "$photo" "$work/photo.jpg"
  else
    src=/usr/lib/python3/dist-packages/skimage/data/coffee.png
    [[ -r $src ]] || src=/usr/lib/python3/dist-packages/skimage/data/astronaut.png
    echo "peers: making the camera-sized photo (5120 x 2880 from $(basename "$src"))..."
    $im "$src" -filter Lanczos -resize 5120x2880\! -attenuate 0.15 +noise Gaussian \
      -quality 92 -sampling-factor 4:2:0 "$work/photo.jpg"
  fi
  $im "$work/photo.jpg" -depth 16 -define tiff:endian=lsb -compress none "$work/photo16.tif"
fi

# The grayscale matrix of our --grayscale: (R + G + B) / 3 in every channel.
printf '3 3\n0.333333 0.333333 0.333333\n0.333333 0.333333 0.333333\n0.333333 0.333333 0.333333\n' >"$work/gray.mat"
gm_gray='0.333333 0.333333 0.333333 0.333333 0.333333 0.333333 0.333333 0.333333 0.333333'

# --- the jobs -------------------------------------------------------------------
# Each job: name, then one command per tool (ours vips gm im) as a string with
# IN, IN16 and OUT put in; "-" when a tool has no such operation.
declare -a jobs=(
  "jpeg round trip|ours IN --quality 9 -o OUT.jpg|vips copy IN OUT.jpg[Q=95,subsample-mode=on]|gm convert IN -quality 95 -sampling-factor 2x2 OUT.jpg|im IN -quality 95 -sampling-factor 4:2:0 OUT.jpg"
  "tiff16 round trip|ours IN16 -o OUT.tif|vips copy IN16 OUT.tif|gm convert IN16 -depth 16 -compress none OUT.tif|im IN16 -depth 16 -compress none OUT.tif"
  "resize 50%|ours IN --resize 50% --quality 9 -o OUT.jpg|vips shrink IN OUT.jpg[Q=95,subsample-mode=on] 2 2|gm convert IN -scale 50% -quality 95 -sampling-factor 2x2 OUT.jpg|im IN -scale 50% -quality 95 -sampling-factor 4:2:0 OUT.jpg"
  "rotate 90|ours IN --rotate cw --quality 9 -o OUT.jpg|vips rot IN OUT.jpg[Q=95,subsample-mode=on] d90|gm convert IN -rotate 90 -quality 95 -sampling-factor 2x2 OUT.jpg|im IN -rotate 90 -quality 95 -sampling-factor 4:2:0 OUT.jpg"
  "invert|ours IN --invert --quality 9 -o OUT.jpg|vips invert IN OUT.jpg[Q=95,subsample-mode=on]|gm convert IN -negate -quality 95 -sampling-factor 2x2 OUT.jpg|im IN -negate -quality 95 -sampling-factor 4:2:0 OUT.jpg"
  "grayscale|ours IN --grayscale --quality 9 -o OUT.jpg|vips recomb IN OUT.jpg[Q=95,subsample-mode=on] GRAYMAT|gm convert IN -recolor GMGRAY -quality 95 -sampling-factor 2x2 OUT.jpg|im IN -grayscale Average -quality 95 -sampling-factor 4:2:0 OUT.jpg"
  "auto levels|ours IN --auto-levels --quality 9 -o OUT.jpg|-|gm convert IN -normalize -quality 95 -sampling-factor 2x2 OUT.jpg|im IN -channel RGB -contrast-stretch 0.1%x0.1% -quality 95 -sampling-factor 4:2:0 OUT.jpg"
  "equalize|ours IN --equalize --quality 9 -o OUT.jpg|vips hist_equal IN OUT.jpg[Q=95,subsample-mode=on]|gm convert IN -equalize -quality 95 -sampling-factor 2x2 OUT.jpg|im IN -equalize -quality 95 -sampling-factor 4:2:0 OUT.jpg"
  "blur 10|ours IN --blur 10 --quality 9 -o OUT.jpg|vips gaussblur IN OUT.jpg[Q=95,subsample-mode=on] 8.56|gm convert IN -blur 0x8.56 -quality 95 -sampling-factor 2x2 OUT.jpg|im IN -blur 0x8.56 -quality 95 -sampling-factor 4:2:0 OUT.jpg"
  "sharpen|ours IN --sharpen --quality 9 -o OUT.jpg|vips sharpen IN OUT.jpg[Q=95,subsample-mode=on]|gm convert IN -unsharp 0x1 -quality 95 -sampling-factor 2x2 OUT.jpg|im IN -unsharp 0x1 -quality 95 -sampling-factor 4:2:0 OUT.jpg"
  "pipeline|ours IN --auto-levels --rotate cw --resize 50% --quality 9 -o OUT.jpg|-|gm convert IN -normalize -rotate 90 -scale 50% -quality 95 -sampling-factor 2x2 OUT.jpg|im IN -channel RGB -contrast-stretch 0.1%x0.1% +channel -rotate 90 -scale 50% -quality 95 -sampling-factor 4:2:0 OUT.jpg"
)
tools=(ours vips gm im)

# Runs one command once; appends "wall user sys maxrss_kib" to FILE.
timed() {
  local file=$1; shift
  local prog=$1; shift
  case $prog in
    ours) set -- "$cli" -q "$@" ;;
    vips) set -- vips "$@" ;;
    gm) set -- gm "$@" ;;
    im) set -- "$im" "$@" ;;
  esac
  if ! /usr/bin/time -f '%e %U %S %M' -o "$out/t" "$@" >/dev/null 2>"$out/err"; then
    echo "peers: FAILED: $*" >&2; sed 's/^/  /' "$out/err" >&2
    echo "nan nan nan nan" >>"$file"; return
  fi
  tail -n 1 "$out/t" >>"$file"
}

median() {  # column $1 of file $2
  awk -v c="$1" '$c != "nan" {print $c}' "$2" | sort -g | awk '{a[NR]=$1} END {if (NR==0) print "nan"; else if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'
}

echo "peers: $rounds rounds, ${pause}s pause before every run; load average $(cut -d' ' -f1-3 /proc/loadavg)"
for pic in $pictures; do
  in=$work/$pic.jpg
  in16=$work/${pic}16.tif
  pw=$(vipsheader -f width "$in"); ph=$(vipsheader -f height "$in")
  echo
  echo "== $pic: $pw x $ph ($(( pw * ph * 6 / 1048576 )) MiB at 16 bits per channel)"
  printf '%-18s %-5s %8s %8s %8s %9s\n' job tool wall_s user_s sys_s rss_MiB
  for spec in "${jobs[@]}"; do
    IFS='|' read -r name c_ours c_vips c_gm c_im <<<"$spec"
    [[ $name =~ $only ]] || continue
    declare -A cmd=([ours]=$c_ours [vips]=$c_vips [gm]=$c_gm [im]=$c_im)
    rm -f "$out"/r.*
    for ((r = 0; r < rounds; r++)); do
      for ((k = 0; k < ${#tools[@]}; k++)); do
        t=${tools[$(( (k + r) % ${#tools[@]} ))]}
        c=${cmd[$t]}
        [[ $c == - ]] && continue
        c=${c//IN16/$in16}; c=${c//IN/$in}; c=${c//OUT/$out/o}; c=${c//GRAYMAT/$work/gray.mat}
        c=${c//GMGRAY/\"$gm_gray\"}
        set -f; eval "set -- $c"; set +f
        shift  # the tool's name
        sleep "$pause"
        timed "$out/r.$t" "$t" "$@"
      done
    done
    best_wall=; best_user=
    for t in "${tools[@]}"; do
      [[ -s $out/r.$t ]] || continue
      w=$(median 1 "$out/r.$t"); u=$(median 2 "$out/r.$t"); s=$(median 3 "$out/r.$t"); m=$(median 4 "$out/r.$t")
      printf '%-18s %-5s %8.2f %8.2f %8.2f %9.0f\n' "$name" "$t" "$w" "$u" "$s" "$(awk -v k="$m" 'BEGIN{print k/1024}')"
      if [[ $t == ours ]]; then ow=$w; ou=$u; om=$m; continue; fi
      [[ $w == nan ]] && continue
      if [[ -z $best_wall ]] || awk -v a="$w" -v b="$best_wall" 'BEGIN{exit !(a<b)}'; then best_wall=$w; fw=$t; fi
      if [[ -z $best_user ]] || awk -v a="$u" -v b="$best_user" 'BEGIN{exit !(a<b)}'; then best_user=$u; fu=$t; fi
    done
    awk -v n="$name" -v ow="$ow" -v ou="$ou" -v om="$om" -v bw="$best_wall" -v bu="$best_user" -v fw="$fw" -v fu="$fu" \
      -v px="$(( pw * ph ))" 'BEGIN{printf "%-18s ratio  wall %.2f (vs %s)  user %.2f (vs %s)  ours rss %.2f x 16-bit image\n",
        n, ow/bw, fw, ou/bu, fu, om*1024/(px*6)}'
  done
done
echo
echo "peers: load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
