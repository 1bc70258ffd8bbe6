#!/usr/bin/env bash
# Takes pictures of the desktop application for the documentation: starts varnel-recovery under a
# virtual X server (xvfb-run) on the bundled damaged sample, opens it, previews a table and saves PNG
# images of the main window into docs/ (screenshot-objects.png, screenshot-records.png), then once more
# on a table with a blob for screenshot-cell-viewer.png (the cell viewer showing the blob's bytes).
#   scripts/screenshots.sh [table] [blob-table]        (defaults: customers, orders)
# Without xvfb-run the pictures are taken with Qt's offscreen platform instead.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

table="${1:-customers}"
blob_table="${2:-orders}"
app=build/src/app/varnel-recovery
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
take() { # table folder
    local run=("$app" --open "$sample" --preview "$1" --screenshot-dir "$2" --log-dir "$work")
    if command -v xvfb-run >/dev/null 2>&1; then
        xvfb-run -a -s "-screen 0 1440x900x24" "${run[@]}"
    else
        QT_QPA_PLATFORM=offscreen "${run[@]}"
    fi
}
take "$table" "$work/main"
take "$blob_table" "$work/blob"
cp "$work/main/screenshot-objects.png" "$work/main/screenshot-records.png" docs/
cp "$work/blob/screenshot-cell-viewer.png" docs/
ls -l docs/screenshot-*.png
