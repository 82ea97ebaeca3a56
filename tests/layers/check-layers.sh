#!/bin/sh
# Checks that the sources' arrows only point down.
#
#   check-layers.sh SRC [ARCHIVE]
#
# SRC is a tree of module folders (src/): only files under SRC/shell may
# include a "shell/" header, no files include each other in a circle, and no
# folders include each other in a circle. ARCHIVE, a static library of those
# sources, adds the calls: no object files call each other in a circle.
# Prints what it found and exits 1 on any of it.
set -u
src=$1
archive=${2:-}
status=0
cd "$src" || exit 2
loops=$(mktemp) || exit 2

# "file included" pairs from every #include "dir/name.h" that names a file of the tree.
pairs=$(grep -rHoE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^"]+"' --include='*.h' --include='*.cpp' . |
        sed -E 's|^\./||; s|:[^"]*"([^"]+)"$| \1|' | while read -r from to; do [ -f "$to" ] && echo "$from $to"; done)

upward=$(echo "$pairs" | awk '$2 ~ /^shell\// && $1 !~ /^shell\// { print $1 " includes " $2 }')
if [ -n "$upward" ]; then
    echo "outside shell/, including a shell/ header:"; echo "$upward"; status=1
fi
if ! echo "$pairs" | awk 'NF == 2 && $1 != $2' | sort -u | tsort >/dev/null 2>"$loops"; then
    echo "files including each other in a circle:"; sort -u "$loops"; status=1
fi
if ! echo "$pairs" | awk 'NF == 2 { split($1, a, "/"); split($2, b, "/"); if (a[1] != b[1]) print a[1], b[1] }' |
        sort -u | tsort >/dev/null 2>"$loops"; then
    echo "folders including each other in a circle:"; sort -u "$loops"; status=1
fi
if [ -n "$archive" ]; then
    # Object "uses" object, from each undefined symbol to the object defining it
    # (strong definitions only: inline functions are defined weakly in every user).
    if ! nm -A -P "$archive" 2>/dev/null | awk '
            { obj = $1; sub(/^.*\[/, "", obj); sub(/\]:$/, "", obj) }
            $3 ~ /^[TDBRC]$/ { def[$2] = obj }
            $3 == "U" { use[obj, $2] = 1 }
            END { for (k in use) { split(k, p, SUBSEP); if ((p[2] in def) && def[p[2]] != p[1]) print p[1], def[p[2]] } }' |
            sort -u | tsort >/dev/null 2>"$loops"; then
        echo "object files calling each other in a circle:"; sort -u "$loops"; status=1
    fi
fi
rm -f "$loops"
[ $status -eq 0 ] && echo "layers: ok"
exit $status
