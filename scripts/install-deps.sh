#!/usr/bin/env bash
# Installs what building and testing need on Debian 12 (run as root, or as a user with sudo).
# Idempotent: when every package is present it changes nothing and touches no network.
set -euo pipefail

packages=(
    build-essential cmake ninja-build   # compiler and build tools
    libsqlite3-dev sqlite3              # writing the repaired database; making the sample
    libssl-dev                          # SHA-256 digests of the source in the damage report
    googletest libgtest-dev             # unit and end-to-end tests
    libcli11-dev                        # argument parsing of varnel-recover
    qt6-base-dev xvfb                   # the desktop application and its tests
    clang-14 clang libclang-rt-14-dev   # fuzz targets (libFuzzer) and their sanitizers
    dpkg-dev file                       # the Debian package (cpack -G DEB): dpkg-shlibdeps
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ "${#missing[@]}" -eq 0 ]; then
    echo "install-deps: all ${#packages[@]} packages are present."
    exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "install-deps: missing ${missing[*]}; run this script as root." >&2
        exit 1
    fi
    sudo=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
