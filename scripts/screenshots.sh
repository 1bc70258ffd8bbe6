#!/usr/bin/env bash
# Takes pictures of the desktop application for the documentation: starts varnel-recovery under a
# virtual X server (xvfb-run) on the bundled damaged sample, opens it, previews a table and saves PNG
# images of the main window into docs/ (screenshot-objects.png, screenshot-records.png), then once more
# on a table with a blob for screenshot-cell-viewer.png (the cell viewer showing the blob's bytes), and
# on a damaged copy of the sample for screenshot-page-map.png (the page map, a damaged table marked)
# and screenshot-page-viewer.png (one page's bytes with its parts).
#   scripts/screenshots.sh [table] [blob-table]        (defaults: customers, orders)
# Without xvfb-run the pictures are taken with Qt's offscreen platform instead.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

table="${1:-customers}"
blob_table="${2:-orders}"
app="$PWD/build/src/app/varnel-recovery"
[ -x "$app" ] || ./scripts/build.sh
sample=examples/sample_damaged.db
[ -f "$sample" ] || ./examples/make-sample.sh "$sample"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"

# The sample is only read (nothing is saved), so it is opened where it lies; the relative path keeps
# the folders of this machine out of the pictures.
export XDG_RUNTIME_DIR="$work/runtime" # a copy the user runs elsewhere does not block this one
export XDG_CONFIG_HOME="$work/config"   # nor do its remembered settings change these pictures
take() { # table folder [file]
    local run=("$app" --open "${3:-$sample}" --preview "$1" --screenshot-dir "$2" --log-dir "$work")
    if command -v xvfb-run >/dev/null 2>&1; then
        xvfb-run -a -s "-screen 0 1440x900x24" "${run[@]}"
    else
        QT_QPA_PLATFORM=offscreen "${run[@]}"
    fi
}
take "$table" "$work/main"
take "$blob_table" "$work/blob"

# The damaged copy: the sample's pages are 1024 bytes behind 700 foreign bytes, and make-sample.sh
# creates customers (root page 2) and orders (root page 3) first. The root of orders is zeroed (its
# leaves become orphaned pages that orders adopts) and the first leaf of customers gets a type byte no
# page has. It is opened from its own folder, so the pictures show no folder of this machine.
page_start() { echo $((700 + ($1 - 1) * 1024)); }
byte_at() { od -An -tu1 -j "$1" -N 1 "$work/damaged/sample_damaged.db" | tr -d ' '; }
mkdir -p "$work/damaged"
cp "$sample" "$work/damaged/sample_damaged.db"
cell=$(( $(byte_at $(( $(page_start 2) + 12 ))) * 256 + $(byte_at $(( $(page_start 2) + 13 ))) ))
first_leaf=0
for i in 0 1 2 3; do first_leaf=$(( first_leaf * 256 + $(byte_at $(( $(page_start 2) + cell + i ))) )); done
dd if=/dev/zero of="$work/damaged/sample_damaged.db" bs=1 seek="$(page_start 3)" count=1024 conv=notrunc status=none
printf '\007' | dd of="$work/damaged/sample_damaged.db" bs=1 seek="$(page_start "$first_leaf")" conv=notrunc status=none
(cd "$work/damaged" && take "$table" "$work/pages" sample_damaged.db)

cp "$work/main/screenshot-objects.png" "$work/main/screenshot-records.png" docs/
cp "$work/blob/screenshot-cell-viewer.png" docs/
cp "$work/pages/screenshot-page-map.png" "$work/pages/screenshot-page-viewer.png" docs/
ls -l docs/screenshot-*.png
