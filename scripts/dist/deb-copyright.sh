#!/usr/bin/env bash
# The Debian package's copyright file, machine-readable, on standard
# output: the project's own files, and the header-only libraries compiled
# into regola-host (CLI11, nlohmann-json), each with its copyright holders
# and licence text as its Debian package's copyright file gives them for
# its own files (the stanza "Files: *" and that licence's paragraph), and
# the package's version. It stops on a copyright file it cannot read so
# rather than write a guess.
set -euo pipefail
fail() {
    echo "deb-copyright: $*" >&2
    exit 2
}

# A field of the "Files: *" stanza, continuation lines included.
main_field() { # copyright-file field
    awk -v want="$2" 'BEGIN { RS = "" }
        $0 ~ /^Files: \*\n/ || $0 ~ /^Files: \*$/ {
            n = split($0, line, "\n"); on = 0
            for (i = 1; i <= n; i++) {
                if (line[i] ~ "^" want ":") { on = 1; print line[i]; continue }
                if (on && line[i] ~ /^[ \t]/) { print line[i]; continue }
                on = 0
            }
            exit
        }' "$1"
}
# The stand-alone paragraph of a licence: "License: NAME" and its text.
license_paragraph() { # copyright-file name
    awk -v want="License: $2" 'BEGIN { RS = "" }
        { split($0, line, "\n") }
        line[1] == want && $0 !~ /(^|\n)Files:/ { print; exit }' "$1"
}

cat <<'EOF'
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: regola-host
Comment: regola-host is the Linux replacement host of rule 83 "DIV Oravav"
 (rglTorvaR83). Its sources state no licence: they hold no licence file and
 no licence notice, so this file can name none for them, and grants no
 rights of its own. Ask the maintainer for the terms of use.

Files: *
Copyright: the authors of rglTorvaR83 (the sources name no holder)
License: none-stated
 The sources of rglTorvaR83 and regola-host state no licence.
EOF

declare -A printed
texts=""
for package in libcli11-dev nlohmann-json3-dev; do
    file=/usr/share/doc/$package/copyright
    [ -f "$file" ] || fail "$file missing ($package not installed)"
    version=$(dpkg-query -W -f='${Version}' "$package") || fail "$package not installed"
    copyright=$(main_field "$file" Copyright)
    license=$(main_field "$file" License | sed 's/^License:[ \t]*//')
    if [ -z "$copyright" ] || [ -z "$license" ]; then fail "$file has no stanza 'Files: *' with Copyright and License"; fi
    text=$(license_paragraph "$file" "$license")
    [ -n "$text" ] || fail "$file has no paragraph 'License: $license'"
    upstream=$(sed -n 's/^Upstream-Name:[ \t]*//p' "$file" | head -n 1)
    headers=$(dpkg -L "$package" | sed -n 's|^\(/usr/include/[^/]*\)/.*|\1/*|p' | sort -u | head -n 1)
    printf '\nFiles: %s\n%s\nLicense: %s\nComment: %s headers, compiled into /usr/bin/regola-host, from the\n Debian package %s %s.\n' \
        "$headers" "$copyright" "$license" "${upstream:-$package}" "$package" "$version"
    # Each licence's text once, after the stanzas.
    [ -n "${printed[$license]:-}" ] || texts+=$'\n'"$text"$'\n'
    printed[$license]=1
done
printf '%s' "$texts"
