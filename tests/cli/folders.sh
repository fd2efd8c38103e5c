#!/usr/bin/env bash
# The source folders' layering, as the README's layout draws it: every
# #include between two folders of src/ (src/host counts each of its rooms
# as a folder) goes one way only, so that no folder reaches back into one
# that includes it; and the rule's folders include no OS, database, JSON
# or terminal header.
set -euo pipefail
src=${1:?usage: folders.sh SRC_DIR}
cd "$src"

# "from to" for every #include "a/b.h" between two folders.
edges=$(grep -rHo '^#include "[a-z_]*/[a-z_/]*\.h"' --include='*.h' --include='*.cpp' . |
    sed 's|^\./||; s|:#include "| |; s|"$||' |
    awk 'function room(p,  n, a) { n = split(p, a, "/"); return (a[1] == "host" && n > 2) ? a[1] "/" a[2] : a[1] }
         { f = room($1); t = room($2); if (f != t) print f, t }' | sort -u)

# Takes away, again and again, the includes of a folder that includes no
# folder left and those of a folder that no folder left includes; what
# stays is on a cycle.
left=$edges
while [ -n "$left" ]; do
    froms=$(awk '{print $1}' <<<"$left" | sort -u)
    tos=$(awk '{print $2}' <<<"$left" | sort -u)
    ends=$(comm -3 <(echo "$froms") <(echo "$tos") | tr -d '\t')
    [ -n "$ends" ] || break
    left=$(awk 'NR == FNR { e[$1] = 1; next } !($1 in e) && !($2 in e)' <(echo "$ends") <(echo "$left"))
done
if [ -n "$left" ]; then
    echo "folders that include each other (directly or through others):" >&2
    sed 's/ / -> /; s/^/  /' <<<"$left" >&2
    exit 1
fi

# The rule and its core stay portable.
rule="core plugin checks dialogs priority rao oncology"
if bad=$(grep -rnE '^#include <([a-z0-9_]+\.h|sys/|nlohmann/|CLI/)' $rule); then
    echo "the rule's folders include a platform, database, JSON or terminal header:" >&2
    echo "$bad" >&2
    exit 1
fi
echo "folders: $(wc -l <<<"$edges") pairs of folders, each including one way"
