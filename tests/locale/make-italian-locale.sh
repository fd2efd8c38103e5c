#!/usr/bin/env bash
# make-italian-locale.sh DIR: compiles it_IT.UTF-8 from the locales
# package's definitions into DIR, for LOCPATH=DIR, so that the Italian tests
# do not depend on the locales this machine has generated.
set -euo pipefail
dir=$1
[ -f "$dir/it_IT.UTF-8/LC_MESSAGES/SYS_LC_MESSAGES" ] && exit 0
mkdir -p "$dir"
# localedef exits 1 when it only warned; the locale is made all the same.
localedef --no-archive -c -i it_IT -f UTF-8 "$dir/it_IT.UTF-8" || true
[ -f "$dir/it_IT.UTF-8/LC_MESSAGES/SYS_LC_MESSAGES" ] ||
    { echo "localedef could not make it_IT.UTF-8 in $dir (Debian package locales)" >&2; exit 1; }
