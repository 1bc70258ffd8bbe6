#!/usr/bin/env bash
# Installs what is missing, builds, and recovers the bundled damaged sample database:
# prints what the scan found, where the repaired database went and where the log went.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

./scripts/install-deps.sh
./scripts/build.sh
[ -f examples/sample_damaged.db ] || ./examples/make-sample.sh

log_dir="build/logs"
mkdir -p "$log_dir"
exec ./build/varnel-recover --yes --log-dir "$log_dir" examples/sample_damaged.db
