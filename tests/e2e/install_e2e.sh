#!/usr/bin/env bash
# Installation for one user under a temporary HOME: the first start asks, Yes
# installs (program, menu entry, desktop entry, marker, manifest), the
# installed copy starts without the question, and `pictavio --uninstall`
# leaves the HOME as it was.
#
# usage: install_e2e.sh PICTAVIO
set -u

PICTAVIO=$1
SHOTS=${PICTAVIO_E2E_SHOTS:-}

fail() {
    echo "install_e2e: FAIL: $*" >&2
    [ -n "${WORK:-}" ] && [ -f "$WORK/editor.log" ] && sed 's/^/  editor: /' "$WORK/editor.log" >&2
    exit 1
}
for tool in xdotool Xvfb; do
    command -v $tool >/dev/null || { echo "install_e2e: SKIP: $tool is not installed"; exit 77; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/pvinst.XXXXXX")
EDITOR_PID= XVFB_PID=
cleanup() {
    [ -n "$EDITOR_PID" ] && kill "$EDITOR_PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

exec 7>"$WORK/displayno"
Xvfb -displayfd 7 -screen 0 1280x800x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
exec 7>&-
for _ in $(seq 50); do [ -s "$WORK/displayno" ] && break; sleep 0.1; done
[ -s "$WORK/displayno" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$WORK/displayno")"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_DATA_DIRS

export HOME="$WORK/home" TMPDIR="$WORK"
mkdir -p "$HOME"
# Fonts and other libraries may keep caches of their own, and the standard
# folders ~/.config and ~/.cache are the desktop's, not the program's; what
# the program writes counts.
listing() {
    (cd "$HOME" && find . -mindepth 1 | grep -v -x -e '\./\.cache/fontconfig.*' -e '\./\.cache' -e '\./\.config' | sort)
}
BEFORE=$(listing)

wait_window() {  # name-regex seconds
    local i id
    for i in $(seq $(($2 * 10))); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
        if [ -n "$id" ]; then echo "$id"; return 0; fi
        kill -0 "$EDITOR_PID" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
answer() {  # window-name-regex key
    local w
    w=$(wait_window "$1" 20) || fail "no window \"$1\""
    sleep 0.5
    [ -n "$SHOTS" ] && command -v import >/dev/null && mkdir -p "$SHOTS" &&
        import -window root "$SHOTS/install_$(echo "$1" | tr -cd 'A-Za-z').png" 2>/dev/null
    xdotool windowfocus --sync "$w" 2>/dev/null
    xdotool key "$2"
    sleep 0.5
}
quit_editor() {
    local main
    main=$(wait_window '^Pictavio Image Editor$' 30) || fail "the main window did not appear"
    wait_window '^First Things to Do$' 20 >/dev/null && { xdotool key Escape; sleep 0.5; }
    sleep 1
    [ -n "$SHOTS" ] && command -v import >/dev/null && import -window root "$SHOTS/install_start_screen.png" 2>/dev/null
    xdotool windowfocus --sync "$main" 2>/dev/null
    xdotool key ctrl+q
    sleep 0.5
    for _ in $(seq 50); do
        q=$(xdotool search --onlyvisible --name '^Pictavio Image Editor$' | grep -vx "$main" | head -1)
        [ -n "$q" ] && break
        sleep 0.1
    done
    [ -n "$q" ] || fail "no exit question"
    xdotool windowfocus --sync "$q" 2>/dev/null
    xdotool key Return
    for _ in $(seq 100); do kill -0 "$EDITOR_PID" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$EDITOR_PID" 2>/dev/null && fail "the editor did not end"
    wait "$EDITOR_PID" || fail "the editor ended with an error"
    EDITOR_PID=
}

# First start: the question; Yes, the proposed folder, a desktop entry too.
"$PICTAVIO" >"$WORK/editor.log" 2>&1 &
EDITOR_PID=$!
answer '^Install Pictavio Image Editor$' y
answer '^Select Installation Directory$' y
answer '^Install Pictavio Image Editor$' y   # the desktop entry
answer '^Install Pictavio Image Editor$' Return   # "installed"
answer '^Check for Updates$' n   # no network in tests
quit_editor

DATA="$HOME/.local/share"
PROGRAM="$DATA/pictavio/program/bin/pictavio"
[ -x "$PROGRAM" ] || fail "the program was not installed at $PROGRAM"
cmp -s "$PROGRAM" "$PICTAVIO" || fail "the installed program differs from the one run"
[ -f "$DATA/pictavio/installed" ] || fail "no installation marker"
[ -f "$DATA/pictavio/install.manifest" ] || fail "no uninstall manifest"
ENTRY="$DATA/applications/pictavio.desktop"
[ -f "$ENTRY" ] || fail "no menu entry"
[ -x "$HOME/Desktop/pictavio.desktop" ] || fail "no desktop entry"
grep -q "^Exec=\"$PROGRAM\" %f$" "$ENTRY" || fail "the menu entry does not start the installed program: $(grep ^Exec "$ENTRY")"
if command -v desktop-file-validate >/dev/null; then
    OUT=$(desktop-file-validate "$ENTRY" 2>&1) || fail "desktop-file-validate: $OUT"
    [ -z "$OUT" ] || fail "desktop-file-validate: $OUT"
fi

# The installed copy starts without the question.
echo "install_e2e: the installed copy starts" >&2
"$PROGRAM" >"$WORK/editor.log" 2>&1 &
EDITOR_PID=$!
quit_editor
grep -q . "$WORK/editor.log" && sed 's/^/  editor: /' "$WORK/editor.log"

# Uninstall: nothing of the program stays.
"$PICTAVIO" --uninstall >"$WORK/uninstall.log" 2>&1 || fail "--uninstall failed: $(cat "$WORK/uninstall.log")"
AFTER=$(listing)
[ "$BEFORE" = "$AFTER" ] || fail "left behind in HOME: $(diff <(echo "$BEFORE") <(echo "$AFTER") | grep '^>')"
"$PICTAVIO" --uninstall >/dev/null 2>&1 && fail "a second --uninstall claimed to remove something"
echo "install_e2e: ok"
