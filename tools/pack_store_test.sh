#!/bin/bash
# Drives pack_store as the build does: a good manifest packs and reads back,
# and every bad manifest fails with its file and line and leaves the old
# store in place.
set -u
PACK=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$T/m/pics"
printf 'BM-plain-bitmap-bytes' > "$T/m/pics/frame.bmp"
for i in $(seq 1 200); do printf '<tr><td class="styleBody">Drag the slider, then click Accept.</td></tr>\n'; done > "$T/m/doc.html"
cat > "$T/m/a.manifest" <<'M'
# theme texts
text   CONTROLTHEMEWINDOW:UPPERLEFT     frame.bmp
member frame.bmp pics/frame.bmp

compressed BigHelp:Doc doc.html
text HELP:DOC BigHelp:Doc
text HELPLISTING:ENTRY Levels, set the tone
text MULTI one\ntwo
M
printf 'text SECOND:FILE yes\r\n' > "$T/m/b.manifest"

"$PACK" "$T/out/s.pvs" "$T/m/a.manifest" "$T/m/b.manifest" || fail "good manifests"
out=$("$PACK" --show "$T/out/s.pvs" CONTROLTHEMEWINDOW:UPPERLEFT HELP:DOC HELPLISTING:ENTRY SECOND:FILE MULTI) || fail "show: $out"
doc_size=$(wc -c < "$T/m/doc.html")
grep -qx 'members 2, texts 5' <<<"$out" || fail "counts: $out"
grep -qx 'CONTROLTHEMEWINDOW:UPPERLEFT = frame.bmp (21 bytes)' <<<"$out" || fail "bitmap: $out"
grep -qx "HELP:DOC = BigHelp:Doc ($doc_size bytes)" <<<"$out" || fail "document: $out"
grep -qx 'HELPLISTING:ENTRY = Levels, set the tone' <<<"$out" || fail "blanks in value: $out"
grep -qx 'SECOND:FILE = yes' <<<"$out" || fail "second manifest: $out"
grep -qx 'MULTI = one' <<<"$out" && grep -qx 'two' <<<"$out" || fail "line feed: $out"
[ "$(stat -c %s "$T/out/s.pvs")" -lt "$doc_size" ] || fail "document not packed"

# An empty store from no manifests.
"$PACK" "$T/out/empty.pvs" || fail "empty store"
"$PACK" --show "$T/out/empty.pvs" | grep -qx 'members 0, texts 0' || fail "empty store reads"

check_bad() {  # name, manifest text, expected message part
    printf '%s' "$2" > "$T/m/bad.manifest"
    cp "$T/out/s.pvs" "$T/out/keep.pvs"
    msg=$("$PACK" "$T/out/keep.pvs" "$T/m/bad.manifest" 2>&1)
    [ $? -eq 1 ] || fail "$1: status"
    grep -qF -- "$3" <<<"$msg" || fail "$1: message '$msg' lacks '$3'"
    cmp -s "$T/out/s.pvs" "$T/out/keep.pvs" || fail "$1: old store damaged"
    [ ! -e "$T/out/keep.pvs.tmp" ] || fail "$1: temporary file left"
}
check_bad "missing file" $'text A b\nmember x nothere.bmp\n' "bad.manifest:2: cannot read"
check_bad "unknown entry" $'# c\n\nbitmap x y\n' "bad.manifest:3: unknown entry 'bitmap'"
check_bad "no file" $'compressed x\n' "bad.manifest:1: compressed entry needs a NAME and a FILE"
check_bad "no key" $'text\n' "bad.manifest:1: text entry without a key"
check_bad "duplicate" $'member f pics/frame.bmp\nmember f pics/frame.bmp\n' "bad.manifest:2: member 'f' is already"
check_bad "folder" $'member f pics\n' "bad.manifest:1: cannot read"
msg=$("$PACK" "$T/out/x.pvs" "$T/m/none.manifest" 2>&1); [ $? -eq 1 ] && grep -qF "none.manifest: cannot read manifest" <<<"$msg" || fail "missing manifest: $msg"
printf 'not a store at all, not a store at all, not a store at all' > "$T/out/junk.pvs"
"$PACK" --show "$T/out/junk.pvs" >/dev/null 2>&1 && fail "junk store shown"
echo "pack_store: all checks passed"
