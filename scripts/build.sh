#!/usr/bin/env bash
# Configures and builds everything in ./build (optimised, with debug information).
# VARNEL_JOBS limits the parallel jobs (default: all cores); extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
ninja -C build -j "${VARNEL_JOBS:-$(nproc)}"
