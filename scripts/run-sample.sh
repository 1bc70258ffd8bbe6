#!/usr/bin/env bash
# Installs what is missing, builds the two programs (not the tests), and recovers the bundled damaged
# sample database: prints what the scan found, where the repaired database went and where the log went.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(varnel-recover)
# The desktop application is there when Qt 6 was found.
if ninja -C build -t targets all | grep -q '^varnel-recovery:'; then
    targets+=(varnel-recovery)
fi
ninja -C build -j "${VARNEL_JOBS:-$(nproc)}" "${targets[@]}"
[ -f examples/sample_damaged.db ] || ./examples/make-sample.sh

log_dir="build/logs"
mkdir -p "$log_dir"
exec ./build/varnel-recover --yes --log-dir "$log_dir" examples/sample_damaged.db
