#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/), replays every kept regression input of
# each target, then fuzzes each target for a fixed time from the generated seeds.
#   scripts/fuzz.sh [seconds per target, default 30] [target ...]
# Targets: detect sqlite3_scan sqlite3_records sqlite2_records record_decoder. Findings land in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds="${1:-30}"
shift || true
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(detect sqlite3_scan sqlite3_records sqlite2_records record_decoder)
build=build-fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DVARNEL_FUZZ=ON -DVARNEL_BUILD_TESTS=OFF -DVARNEL_BUILD_APP=OFF >/dev/null
ninja -C "$build" -j "${VARNEL_JOBS:-$(nproc)}" "${targets[@]/#/fuzz_}"
fuzz/make-seeds.sh "$build/seeds" >/dev/null

# Inputs go to files in a temporary folder; a memory-backed one keeps the saves fast.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"

seeds_of() { # target -> seed folders
    case "$1" in
    detect) echo "$build/seeds/sqlite3 $build/seeds/sqlite2" ;;
    sqlite2_records) echo "$build/seeds/sqlite2" ;;
    record_decoder) echo "" ;; # grows its own corpus from nothing
    *) echo "$build/seeds/sqlite3" ;;
    esac
}

for target in "${targets[@]}"; do
    binary="$build/fuzz/fuzz_$target"
    regressions="fuzz/regressions/$target"
    if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
        echo "fuzz: $target replays $(ls "$regressions" | wc -l) regression inputs"
        "$binary" -timeout=1 -rss_limit_mb=2048 "$regressions"/* 2>"$build/replay_$target.log" \
            || { tail -40 "$build/replay_$target.log"; exit 1; }
    fi
    corpus="$build/corpus/$target"
    findings="$build/findings/$target"
    mkdir -p "$corpus" "$findings"
    echo "fuzz: $target for ${seconds}s"
    # shellcheck disable=SC2046
    "$binary" -timeout=1 -rss_limit_mb=2048 -max_len=131072 -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$findings/" "$corpus" $(seeds_of "$target") >"$build/fuzz_$target.log" 2>&1 \
        || { tail -60 "$build/fuzz_$target.log"; echo "fuzz: $target found a fault (see $findings)"; exit 1; }
    grep -E '^#[0-9]+.*DONE|stat::number_of_executed_units' "$build/fuzz_$target.log" | tail -2
done
echo "fuzz: every target ran clean"
