#!/usr/bin/env bash
# Installation for one user under a temporary HOME: the first start asks, Yes
# installs (program, menu entry, desktop entry, marker, manifest), the
# installed copy starts without the question, and `pictavio --uninstall`
# leaves the HOME as it was.
#
# usage: install_e2e.sh PICTAVIO
set -u

E2E_NAME=install_e2e
E2E_WORK_PREFIX=pvinst
E2E_PHOTO=none
. "$(dirname "$0")/lib.sh" "$@"

start_desktop 1280x800 bare
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_DATA_DIRS

export HOME="$WORK/home" TMPDIR="$WORK"
mkdir -p "$HOME"
# Fonts and other libraries may keep caches of their own, and the standard
# folders ~/.config and ~/.cache are the desktop's, not the program's; what
# the program writes counts.
listing() {
    (cd "$HOME" && find . -mindepth 1 | grep -v -x -e '\./\.cache/fontconfig.*' -e '\./\.cache' -e '\./\.config' | sort)
}
BEFORE=$(listing)

answer() {  # window-name-regex key
    local w
    w=$(wait_window "$1" 20) || fail "no window \"$1\""
    sleep 0.5
    shot "install_$(echo "$1" | tr -cd 'A-Za-z').png"
    xdotool windowfocus --sync "$w" 2>/dev/null
    xdotool key "$2"
    sleep 0.5
}
quit_editor() {
    local q
    MAIN=$(wait_window '^Pictavio Image Editor$' 30) || fail "the main window did not appear"
    wait_window '^First Things to Do$' 20 >/dev/null && { xdotool key Escape; sleep 0.5; }
    sleep 1
    shot install_start_screen.png
    xdotool windowfocus --sync "$MAIN" 2>/dev/null
    xdotool key ctrl+q
    sleep 0.5
    q=$(wait_question '^Pictavio Image Editor$') || fail "no exit question"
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
