#!/bin/sh
# Checks the message catalogues against the reader's source:
#  - every word the source marks for translation (_() and N_(), collected by
#    xgettext) is in each catalogue, translated (msgcmp);
#  - msgfmt --check finds no error, and its statistics no untranslated or
#    fuzzy message;
#  - no word the user sees goes to the screen, a box or the end of the
#    program as a bare literal, past the catalogue.
# Usage: catalogue_check.sh <source folder> <work folder>
set -eu
src=$1
work=$2
mkdir -p "$work"
pot="$work/paginor.pot"
failed=0
# The reader (src/) and mkzin with its check (tools/mkzin, tools/zincheck)
# share the catalogues.
find "$src/src" "$src/tools/mkzin" "$src/tools/zincheck" -name '*.cpp' | sort > "$work/sources"
xgettext --from-code=UTF-8 -C -k_ -kN_ -kngettext:1,2 --no-location -o "$pot" -f "$work/sources"
for po in "$src"/po/*.po; do
    if ! msgcmp --use-untranslated "$po" "$pot" 2> "$work/msgcmp.txt"; then
        echo "FAIL: $po lacks words of the source:"
        cat "$work/msgcmp.txt"
        failed=1
    fi
    if ! msgcmp "$po" "$pot" 2> "$work/msgcmp.txt"; then
        echo "FAIL: $po has words of the source untranslated:"
        cat "$work/msgcmp.txt"
        failed=1
    fi
    stats=$(msgfmt --check --statistics -o /dev/null "$po" 2>&1) || { echo "FAIL: msgfmt --check $po: $stats"; failed=1; }
    case $stats in
        *untranslated*|*fuzzy*) echo "FAIL: $po: $stats"; failed=1 ;;
    esac
    echo "$po: $stats"
done
# Literal words handed straight to the screen or a box: each must go
# through _() (or be a name that stays as it is, such as the version line).
bare=$(grep -rnE '(FatalError|FatalErrorAfterReport|show_message|show_refusal|allegro_message)\("[^"%]|textout[a-z_]*\([^;]*, *"[A-Za-z][^"]*"|progress_(line|word)\([^,]*, *"[A-Za-z]' \
        "$src/src" --include='*.cpp' | grep -v '"Paginor v ' || true)
# mkzin's messages: "mkzin: FILE:LINE: message", the message from the catalogue.
tool_bare=$(grep -rnE '(error_at|note_at|export_report)\([^;]*, *[0-9a-z_]+, *"[^"]*[A-Za-z]{2}|[^a-z_](problem|note)\([^,;]*, *"' "$src/tools/mkzin" "$src/tools/zincheck" \
        --include='*.cpp' || true)
bare="$bare${tool_bare:+
$tool_bare}"
# Lines on the standard streams: a literal with words in it (past the
# program's name and the formats) goes through _() too.
streams=$(grep -rnE '(fprintf\((stderr|stdout), *"|[^sn]printf\( *"|fputs\( *"[^"]*" *, *(stdout|stderr))' "$src/src" "$src/tools/mkzin" \
        "$src/tools/zincheck" --include='*.cpp' \
        | grep -vE '^[^:]*:[0-9]+: *//' \
        | while IFS= read -r line; do
            lit=$(printf '%s\n' "$line" | sed -E 's/.*printf\((stderr|stdout), *"|.*printf\("|.*fputs\("//; s/".*//; s/%[-.*0-9a-z]*//g; s/\\n//g; s/[Pp]aginor:?//g; s/(mkzin|zinimport|zinpic|\(Paginor\)):?//g')
            case $lit in *[A-Za-z][A-Za-z]*) printf '%s\n' "$line" ;; esac
        done)
bare="$bare${streams:+
$streams}"
bare=$(printf '%s\n' "$bare" | sed '/^$/d')
if [ -n "$bare" ]; then
    echo "FAIL: words shown without the catalogue:"
    printf '%s\n' "$bare"
    failed=1
fi
exit $failed
