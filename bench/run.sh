#!/usr/bin/env bash
# Recovery, scan and preview benchmarks of the SQLite 3 engine (figures: bench/README.md).
#
#   bench/run.sh [WORK_DIR]        default WORK_DIR: /tmp/varnel-bench (needs about 5 GB free)
#
# Environment: ROWS (10000000) rows of the recovery database, PREVIEW_ROWS (1000000) rows of the preview
# database, BUILD_DIR (build-bench in the repository), SQLITE3_SHELL (a sqlite3 shell that can .recover;
# default: the one ../shared/tools/build-sqlite3-shell builds). The databases are kept in WORK_DIR and
# reused while their row count is unchanged; every output file is deleted before it is written again.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/varnel-bench}
rows=${ROWS:-10000000}
preview_rows=${PREVIEW_ROWS:-1000000}
build=${BUILD_DIR:-$repo/build-bench}
mkdir -p "$work/logs"
work=$(cd "$work" && pwd)

echo "== building (Release) in $build"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNEL_BUILD_BENCH=ON \
      -DVARNEL_BUILD_TESTS=OFF -DVARNEL_BUILD_APP=OFF >/dev/null
ninja -C "$build" -j2 varnel-recover bench_make_database bench_preview >/dev/null
recover_bin=$build/varnel-recover
shell=${SQLITE3_SHELL:-$("$repo/../shared/tools/build-sqlite3-shell")}

db=$work/bench.db
preview_db=$work/preview.db
make_db() { # file rows
  if [ ! -f "$1" ] || [ "$(cat "$1.rows" 2>/dev/null)" != "$2" ]; then
    echo "== generating $1 ($2 rows)"
    /usr/bin/time -f "   generated in %e s" "$build/bench/recovery/bench_make_database" "$1" "$2"
    echo "$2" > "$1.rows"
  fi
}
make_db "$db" "$rows"
make_db "$preview_db" "$preview_rows"

size=$(stat -c %s "$db")
results=$work/results.txt
: > "$results"
note() { echo "$*" | tee -a "$results"; }
# timed NAME COMMAND...: wall seconds, user+sys CPU seconds, peak RSS (largest single process) in KB.
timed() {
  local name=$1; shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.$name" "$@" >"$work/out.$name" 2>&1 || {
    echo "$name failed:"; cat "$work/out.$name"; exit 1; }
  read -r wall user sys rss < <(tail -n 1 "$work/time.$name")
  local cpu; cpu=$(awk "BEGIN { print $user + $sys }")
  eval "wall_$name=$wall cpu_$name=$cpu rss_$name=$rss"
  note "$(printf '%-10s wall %8.2f s   cpu %8.2f s   peak RSS %8.1f MB' "$name" "$wall" "$cpu" \
          "$(awk "BEGIN { print $rss / 1024 }")")"
}
ratio() { awk "BEGIN { printf \"%.2f\", ($1) / ($2) }"; }

note "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), \
$(free -g | awk '/Mem:/ {print $2}') GB RAM; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
note "database: $db, $size bytes, $rows rows in events (+ $((rows / 100)) in customers)"
note "sqlite3 shell: $shell ($("$shell" --version | cut -d' ' -f1))"

echo "== recovery (each output deleted first; the source read once to warm the page cache)"
cat "$db" > /dev/null
cd "$work"
rm -f "Repaired_bench.db" out.db out2.db
timed varnel "$recover_bin" --yes -q --log-dir "$work/logs" "$db"
timed recover bash -c "'$shell' '$db' .recover | '$shell' out.db"
timed vacuum "$shell" "$db" "VACUUM INTO 'out2.db'"
note "varnel-recover / .recover:    wall $(ratio "$wall_varnel" "$wall_recover")   cpu $(ratio "$cpu_varnel" "$cpu_recover")"
note "varnel-recover / VACUUM INTO: wall $(ratio "$wall_varnel" "$wall_vacuum")   cpu $(ratio "$cpu_varnel" "$cpu_vacuum")"
note "varnel-recover peak RSS / file size: $(ratio "$rss_varnel * 1024" "$size")"
# The repaired table must hold the same rows: compare aggregates over every column.
digest="SELECT count(*), sum(id), sum(kind), total(amount), sum(length(note)), sum(unicode(note)),
        sum(length(attachment)), sum(hex(substr(attachment, 100, 4)) > '8') FROM events"
source_digest=$("$shell" "$db" "$digest")
repaired_digest=$("$shell" "$work/Repaired_bench.db" "$digest")
note "events digest: source $source_digest, repaired $repaired_digest"
[ "$source_digest" = "$repaired_digest" ] || { echo "the repaired events table differs from the source"; exit 1; }
rm -f out.db out2.db

echo "== scan (warm page cache: cat once, then cat and --list timed in turn)"
cat "$db" > /dev/null
timed cat bash -c "cat '$db' > /dev/null"
timed scan "$recover_bin" --list -q --log-dir "$work/logs" "$db"
note "scan / cat: wall $(ratio "$wall_scan" "$wall_cat")   cpu $(ratio "$cpu_scan" "$cpu_cat")"

echo "== preview of events in $preview_db ($preview_rows rows) through the headless controller"
timed preview "$build/bench/recovery/bench_preview" "$preview_db" events
note "$(cat "$work/out.preview")"
note "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== results in $results"
