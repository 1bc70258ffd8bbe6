#!/usr/bin/env bash
# Sanitizer runs, each in its own build folder:
#   build-asan  AddressSanitizer + UndefinedBehaviorSanitizer: the core and every core test
#   build-tsan  ThreadSanitizer: the controller tests (scan, preview, stop and save from the test
#               thread while a worker runs) and the headless end-to-end flows
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs="${VARNEL_JOBS:-$(nproc)}"

configure() { # folder, extra options...
    local folder="$1"
    shift
    cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEL_BUILD_APP=OFF "$@" >/dev/null
}

echo "sanitize: AddressSanitizer + UndefinedBehaviorSanitizer"
configure build-asan -DVARNEL_SANITIZE=ON
ninja -C build-asan -j "$jobs" varnel_tests varnel-recover
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ./build-asan/tests/varnel_tests --gtest_brief=1

echo "sanitize: ThreadSanitizer"
configure build-tsan -DVARNEL_TSAN=ON
ninja -C build-tsan -j "$jobs" varnel_tests varnel-recover
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
    ./build-tsan/tests/varnel_tests --gtest_brief=1 \
    --gtest_filter='Controller*:ControllerRace*:*RoundTrip*:*Sqlite2Fixture*:Sqlite2Damage*:*DamagedFile*:*HostileStatement*:CliEndToEnd*'
echo "sanitize: clean"
