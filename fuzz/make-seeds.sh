#!/usr/bin/env bash
# Writes the seed corpora of the fuzz targets into OUT (default build-fuzz/seeds):
#   OUT/sqlite3  small SQLite 3 databases: UTF-8 / UTF-16le / UTF-16be, page sizes 512 to 8192,
#                overflow chains, interior pages, every object kind, foreign bytes before the header
#   OUT/sqlite2  the SQLite 2.1 fixtures that are small enough to mutate quickly
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="${1:-$here/../build-fuzz/seeds}"
rm -rf "$out"
mkdir -p "$out/sqlite3" "$out/sqlite2"

schema="
CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, r REAL, b BLOB, n);
INSERT INTO t VALUES(1, 'one', 1.5, x'00ff', NULL);
INSERT INTO t VALUES(-7, 'it''s', -0.25, x'', 9223372036854775807);
INSERT INTO t VALUES(3, 'Grüße', 1e300, NULL, -128);
CREATE TABLE plain(a, b TEXT);
INSERT INTO plain VALUES('x', 'y');
INSERT INTO plain VALUES(42, NULL);
CREATE INDEX t_name ON t(name);
CREATE VIEW v AS SELECT id, name FROM t;
CREATE TRIGGER tr AFTER INSERT ON t BEGIN INSERT INTO plain VALUES(new.id, new.name); END;"

make_db() { # file page_size encoding extra_sql
    rm -f "$1"
    sqlite3 "$1" "PRAGMA page_size=$2; PRAGMA encoding='$3'; $schema $4" >/dev/null
}

for enc in UTF-8 UTF-16le UTF-16be; do
    tag=$(echo "$enc" | tr -d '-' | tr 'A-Z' 'a-z')
    for ps in 512 1024 4096; do
        make_db "$out/sqlite3/objects_${tag}_${ps}.db" "$ps" "$enc" ""
    done
done
# Values over one or more overflow pages.
make_db "$out/sqlite3/overflow_512.db" 512 UTF-8 \
    "INSERT INTO t VALUES(10, printf('%.3000c', 'o'), 0, randomblob(1500), 'after');"
make_db "$out/sqlite3/overflow_utf16_1024.db" 1024 UTF-16le \
    "INSERT INTO t VALUES(10, printf('%.2500c', 'w'), 0, NULL, 'after');"
# Enough rows for interior table pages (two levels at 512 bytes).
make_db "$out/sqlite3/interior_512.db" 512 UTF-8 \
    "WITH RECURSIVE c(x) AS (SELECT 100 UNION ALL SELECT x+1 FROM c WHERE x<400)
     INSERT INTO t SELECT x, 'row ' || x, x * 0.5, NULL, x FROM c;"
make_db "$out/sqlite3/deleted_1024.db" 1024 UTF-8 \
    "WITH RECURSIVE c(x) AS (SELECT 100 UNION ALL SELECT x+1 FROM c WHERE x<200)
     INSERT INTO t SELECT x, printf('%.*c', x % 40, 'd'), x, NULL, x FROM c;
     DELETE FROM t WHERE id % 3 = 0;"
make_db "$out/sqlite3/page_8192.db" 8192 UTF-8 ""
# The header behind foreign bytes.
{ printf 'foreign bytes before the header'; cat "$out/sqlite3/objects_utf8_1024.db"; } \
    > "$out/sqlite3/foreign_prefix_1024.db"

for f in basic deleted_rows banner_offset_10 banner_offset_700 overflow; do
    cp "$here/../tests/fixtures/sqlite2/$f.db" "$out/sqlite2/"
done
echo "make-seeds: $(ls "$out/sqlite3" | wc -l) SQLite 3 and $(ls "$out/sqlite2" | wc -l) SQLite 2.1 seeds in $out"
