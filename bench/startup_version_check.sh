#!/usr/bin/env bash
# Measures whether the version check adds to the start-up time: starts the
# editor (under its own Xvfb) again and again in three settings and times
# how long it takes until the start screen is drawn (the first-start help
# window appears right after it):
#   off      the check was declined (no network at all)
#   refused  the check is on, nothing listens on its port
#   stalled  the check is on, the server accepts and never answers
# and prints the median of each and their ratios to "off".
#
# usage: bench/startup_version_check.sh PICTAVIO [runs]
set -u
PICTAVIO=$1
RUNS=${2:-7}
for tool in Xvfb xdotool python3; do
    command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

WORK=$(mktemp -d /tmp/pvstart.XXXXXX)
XVFB_PID= SERVER_PID= EDITOR_PID=
cleanup() {
    [ -n "$EDITOR_PID" ] && kill "$EDITOR_PID" 2>/dev/null
    [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

exec 7>"$WORK/displayno"
Xvfb -displayfd 7 -screen 0 1600x1000x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
exec 7>&-
for _ in $(seq 50); do [ -s "$WORK/displayno" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$WORK/displayno")"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

# A server on 127.0.0.1 that takes every connection and never answers; it
# ends by itself after ten minutes.
python3 - "$WORK/stalled_port" "$WORK/accepted" <<'PY' &
import socket, sys, time, threading
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(64)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
held = []
s.settimeout(1.0)
end = time.time() + 600
while time.time() < end:
    try:
        c, _ = s.accept()
        held.append(c)
        open(sys.argv[2], "w").write(str(len(held)))
    except socket.timeout:
        pass
PY
SERVER_PID=$!
for _ in $(seq 50); do [ -s "$WORK/stalled_port" ] && break; sleep 0.1; done
STALLED_PORT=$(cat "$WORK/stalled_port")
# A port nothing listens on.
REFUSED_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')

settings() {  # answer port
    printf 'pictavio-settings 1\ni update_check_answer %s\ns service_host %s\ni service_port %s\n' \
        "$1" "$(printf '127.0.0.1' | od -An -tx1 | tr -d ' \n')" "$2"
}

one_start() {  # mode -> milliseconds until the start screen is drawn
    local home="$WORK/home" t0 t1
    rm -rf "$home"
    mkdir -p "$home/config/pictavio" "$home/data/pictavio" "$home/cache" "$home/tmp"
    touch "$home/data/pictavio/installed"
    case $1 in
        off) settings 2 80 ;;
        refused) settings 1 "$REFUSED_PORT" ;;
        stalled) settings 1 "$STALLED_PORT" ;;
    esac >"$home/config/pictavio/settings"
    t0=$(date +%s%N)
    XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" TMPDIR="$home/tmp" \
        HOME="$home" "$PICTAVIO" >/dev/null 2>&1 &
    EDITOR_PID=$!
    for _ in $(seq 3000); do
        if xdotool search --onlyvisible --name '^First Things to Do$' >/dev/null 2>&1; then break; fi
        sleep 0.01
    done
    t1=$(date +%s%N)
    kill "$EDITOR_PID" 2>/dev/null
    wait "$EDITOR_PID" 2>/dev/null
    EDITOR_PID=
    echo $(( (t1 - t0) / 1000000 ))
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

one_start off >/dev/null  # warm the caches
: >"$WORK/off"; : >"$WORK/refused"; : >"$WORK/stalled"
for _ in $(seq "$RUNS"); do
    for mode in off refused stalled; do one_start $mode >>"$WORK/$mode"; done
done
OFF=$(median <"$WORK/off")
# Every stalled start must have asked (else the check did not run at all).
echo "stalled server took $(cat "$WORK/accepted" 2>/dev/null || echo 0) connections in $RUNS stalled starts"
for mode in off refused stalled; do
    m=$(median <"$WORK/$mode")
    printf '%-8s median %5d ms  ratio to off %s   runs: %s\n' "$mode" "$m" \
        "$(awk -v a="$m" -v b="$OFF" 'BEGIN {printf "%.2f", a / b}')" "$(tr '\n' ' ' <"$WORK/$mode")"
done
