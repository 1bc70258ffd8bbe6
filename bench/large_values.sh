#!/usr/bin/env bash
# Large values: a database holding a few blobs of hundreds of megabytes (and a small table behind them),
# recovered by varnel-recover and copied by VACUUM INTO, wall time and peak RSS side by side; the
# repaired blobs must equal the source's (SHA3 of each).
#
#   bench/large_values.sh [WORK_DIR]     default WORK_DIR: /tmp/varnel-bench-large
#
# Environment: BLOBS (5) blobs of BLOB_MB (900) megabytes each; BUILD_DIR (build-bench); SQLITE3_SHELL.
# The default file is about 4.5 GB: it needs that much free space twice (source and repaired copy).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/varnel-bench-large}
blobs=${BLOBS:-5}
blob_mb=${BLOB_MB:-900}
build=${BUILD_DIR:-$repo/build-bench}
mkdir -p "$work/logs"
work=$(cd "$work" && pwd)

echo "== building (Release) in $build"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNEL_BUILD_BENCH=ON \
      -DVARNEL_BUILD_TESTS=OFF -DVARNEL_BUILD_APP=OFF >/dev/null
ninja -C "$build" -j2 varnel-recover >/dev/null
recover_bin=$build/varnel-recover
shell=${SQLITE3_SHELL:-$("$repo/../shared/tools/build-sqlite3-shell")}

db=$work/large.db
if [ ! -f "$db" ] || [ "$(cat "$db.shape" 2>/dev/null)" != "$blobs x $blob_mb" ]; then
  echo "== generating $db ($blobs blobs of $blob_mb MB)"
  rm -f "$db"
  {
    echo "CREATE TABLE big(id INTEGER PRIMARY KEY, name TEXT, data BLOB);"
    for i in $(seq 1 "$blobs"); do
      echo "INSERT INTO big VALUES($i, 'blob $i', randomblob($blob_mb * 1048576));"
    done
    echo "CREATE TABLE small(id INTEGER PRIMARY KEY, t TEXT);"
    echo "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<1000)"
    echo "  INSERT INTO small SELECT x, printf('row %d', x) FROM c;"
  } | "$shell" -cmd "PRAGMA page_size=4096" "$db"
  echo "$blobs x $blob_mb" > "$db.shape"
fi
size=$(stat -c %s "$db")
echo "database: $size bytes"

timed() { # name command...: wall seconds and peak RSS (KB)
  local name=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/time.$name" "$@" >"$work/out.$name" 2>&1 || {
    echo "$name failed:"; cat "$work/out.$name"; exit 1; }
  read -r wall rss < <(tail -n 1 "$work/time.$name")
  eval "wall_$name=$wall rss_$name=$rss"
  printf '%-8s wall %8.2f s   peak RSS %8.1f MB\n' "$name" "$wall" "$(awk "BEGIN { print $rss / 1024 }")"
}
cd "$work"
rm -f Repaired_large.db out2.db
cat "$db" > /dev/null
timed varnel "$recover_bin" --yes -q --log-dir "$work/logs" "$db"
timed vacuum "$shell" "$db" "VACUUM INTO 'out2.db'"
echo "varnel-recover / VACUUM INTO: wall $(awk "BEGIN { printf \"%.2f\", $wall_varnel / $wall_vacuum }")," \
     "peak RSS / file size $(awk "BEGIN { printf \"%.3f\", $rss_varnel * 1024 / $size }")"
digest="SELECT group_concat(id || ':' || length(data) || ':' || hex(sha3(data)), ' ') FROM big;
        SELECT count(*), sum(length(t)) FROM small;"
[ "$("$shell" "$db" "$digest")" = "$("$shell" Repaired_large.db "$digest")" ] ||
  { echo "the repaired database differs from the source"; exit 1; }
echo "repaired blobs and rows equal the source's"
rm -f out2.db Repaired_large.db
