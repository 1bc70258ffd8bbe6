#!/usr/bin/env bash
# Checks that the manual page (docs/varnel-recover.1) and the README's option table name every long
# option that varnel-recover --help lists, and that the manual page names no option the program lacks.
#   scripts/check-cli-docs.sh PATH/TO/varnel-recover
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
program=${1:?usage: check-cli-docs.sh PATH/TO/varnel-recover}

options=$("$program" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
man_options=$(sed 's/\\-/-/g' "$repo/docs/varnel-recover.1" | grep -oE -- '--[a-z][a-z-]*' | sort -u)
status=0
for option in $options; do
    grep -qF -- "$option" <<<"$man_options" || { echo "docs/varnel-recover.1 does not describe $option"; status=1; }
    grep -qF -- "\`$option" "$repo/README.md" || { echo "README.md's option table does not name $option"; status=1; }
done
for option in $man_options; do
    grep -qxF -- "$option" <<<"$options" || { echo "docs/varnel-recover.1 names $option, which the program does not know"; status=1; }
done
[ "$status" -eq 0 ] && echo "every option of varnel-recover is documented ($(wc -w <<<"$options") options)"
exit "$status"
