#!/usr/bin/env python3
"""Deleted-record comparison: builds SQLite 3 files with libsqlite3 (secure_delete=OFF unless the case
says otherwise), records the rows each deletes beforehand, carves them with `varnel-recover --deleted`
and prints per case:

- recall: deleted rows that came back exactly (in `<table>_deleted`) / deleted rows;
- precision: carved rows equal to a deleted row / carved rows;
- never: carved rows that match no row the file ever held, not even in part (half of the columns);
- the sqlite3 shell's `.recover` recall on the same file (rows of its lost_and_found and tables);
- seconds of the recovery with and without `--deleted`;
- intact: deleted rows whose whole record (header and values, as libsqlite3 stores it) is still in the
  file or its log, and the recall over them. A row freed into a freeblock loses its cell's first four
  bytes; in a table without row ids, a row under 128 bytes loses its first two serial types with them
  and is in the file only as values whose split can no longer be read. Not counted for files over
  20 MB (the search takes minutes there).

A NULL in an INTEGER PRIMARY KEY column of a carved row matches any value: the row id is gone with a
freeblock header and never invented.

usage: deleted_compare.py VARNEL_RECOVER SQLITE3_SHELL [WORK_DIR] [--large] [--only SUBSTRING]
                          [--more-shapes] [--utf16] [--page-size N]

--more-shapes adds an integer-only table, a WITHOUT ROWID table with an integer key and a table of
twelve columns; --utf16 writes the files in UTF-16le; --page-size N uses N-byte pages for every size
(6,000 rows then, besides --large).
"""
import collections
import os
import random
import shutil
import sqlite3
import struct
import subprocess
import sys
import time

LARGE = "--large" in sys.argv
ONLY = sys.argv[sys.argv.index("--only") + 1] if "--only" in sys.argv else ""
MORE_SHAPES = "--more-shapes" in sys.argv
UTF16 = "--utf16" in sys.argv
PAGE_SIZE = int(sys.argv[sys.argv.index("--page-size") + 1]) if "--page-size" in sys.argv else 0
args = [a for i, a in enumerate(sys.argv[1:], 1)
        if not a.startswith("--") and sys.argv[i - 1] not in ("--only", "--page-size")]
OURS, SHELL = args[0], args[1]
WORK = args[2] if len(args) > 2 else "/tmp/deleted_compare"
os.makedirs(WORK, exist_ok=True)

WORDS = ("alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november oscar papa "
         "quebec romeo sierra tango uniform victor whiskey xray yankee zulu amber basil cedar dune ember fjord "
         "grove heath iris jade kelp lotus maple nectar olive pearl quartz reed sage thyme umber violet").split()

# Table shapes: CREATE statement, the columns, the INTEGER PRIMARY KEY column (-1 none), a row maker.
def mixed_row(r, i):
    return (i, "item %d %s" % (i, r.choice(WORDS)), r.randrange(-1000, 100000), round(r.uniform(0, 1000), 2),
            r.choice([None, "", " ".join(r.choice(WORDS) for _ in range(r.randrange(1, 6)))]),
            r.choice([None, bytes(r.randrange(256) for _ in range(r.randrange(1, 24)))]))


def text_row(r, i):
    return (i, " ".join(r.choice(WORDS) for _ in range(r.randrange(1, 5))),
            " ".join(r.choice(WORDS) for _ in range(r.randrange(2, 60))), r.choice(WORDS))


def wr_mixed_row(r, i):
    return ("k%06d%s" % (i, r.choice(WORDS)), r.randrange(-50000, 50000), r.choice(WORDS) + " " + str(i),
            r.choice([None, round(r.uniform(-10, 10), 3)]))


def wr_text_row(r, i):
    return (r.choice(WORDS) + "-%d" % i, i % 7, " ".join(r.choice(WORDS) for _ in range(r.randrange(1, 30))),
            r.choice(["", r.choice(WORDS), "note %d" % i]))


# name: CREATE statement, columns, INTEGER PRIMARY KEY column (-1 none), row maker, key columns, a text
# column an update changes.
SHAPES = {
    "mixed": ("CREATE TABLE {t}(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, price REAL, note TEXT, data BLOB)",
              6, 0, mixed_row, ["id"], "name"),
    "text": ("CREATE TABLE {t}(id INTEGER PRIMARY KEY, title TEXT, body TEXT, tag TEXT)", 4, 0, text_row, ["id"],
             "body"),
    "wr_mixed": ("CREATE TABLE {t}(k TEXT PRIMARY KEY, n INTEGER, label TEXT, x REAL) WITHOUT ROWID",
                 4, -1, wr_mixed_row, ["k"], "label"),
    "wr_text": ("CREATE TABLE {t}(word TEXT, n INTEGER, body TEXT, note TEXT, PRIMARY KEY(word, n)) WITHOUT ROWID",
                4, -1, wr_text_row, ["word", "n"], "body"),
}


def ints_row(r, i):
    return (i, r.randrange(-100, 100), r.randrange(0, 10 ** 6), r.randrange(-10 ** 9, 10 ** 9))


def wr_int_row(r, i):
    return (i * 3, " ".join(r.choice(WORDS) for _ in range(r.randrange(1, 8))), r.randrange(0, 1000))


def wide_row(r, i):
    return tuple([i] + [r.choice(WORDS) if c % 2 else r.randrange(0, 300) for c in range(1, 12)])


MORE = {
    "ints": ("CREATE TABLE {t}(id INTEGER PRIMARY KEY, a INTEGER, b INTEGER, c INTEGER)", 4, 0, ints_row, ["id"],
             "a"),
    "wr_int": ("CREATE TABLE {t}(k INTEGER PRIMARY KEY, v TEXT, n INTEGER) WITHOUT ROWID", 3, -1, wr_int_row, ["k"],
               "v"),
    "wide": ("CREATE TABLE {t}(id INTEGER PRIMARY KEY, " +
             ", ".join("c%d %s" % (c, "TEXT" if c % 2 else "INTEGER") for c in range(1, 12)) + ")", 12, 0, wide_row,
             ["id"], "c1"),
}
if MORE_SHAPES:
    SHAPES.update(MORE)

DROPPED_SHAPE = {"mixed": "text", "text": "mixed", "wr_mixed": "wr_text", "wr_text": "wr_mixed", "ints": "text",
                 "wr_int": "wr_mixed", "wide": "text"}


def clean(path):
    for suffix in ("", "-wal", "-journal", "-shm"):
        if os.path.exists(path + suffix):
            os.remove(path + suffix)


def fill(db, table, shape, count, seed, start=1):
    create, ncol, _, maker, _, _ = SHAPES[shape]
    db.execute(create.format(t=table))
    r = random.Random(seed)
    db.executemany("INSERT INTO %s VALUES (%s)" % (table, ",".join("?" * ncol)),
                   [maker(r, i) for i in range(start, start + count)])


def varint(v):
    if v < 0x80:
        return bytes([v])
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.append(0x80 | (v & 0x7F))
        v >>= 7
    return bytes(reversed(out))


def stored_field(v, real_column):
    """The serial type and body libsqlite3 writes for v (schema format 4)."""
    if v is None:
        return 0, b""
    if isinstance(v, float) and real_column and v.is_integer() and abs(v) < 2 ** 51:
        v = int(v)  # a whole REAL value is stored as an integer
    if isinstance(v, float):
        return 7, struct.pack(">d", v)
    if isinstance(v, int):
        if v in (0, 1):
            return 8 + v, b""
        for t, n in ((1, 1), (2, 2), (3, 3), (4, 4), (5, 6), (6, 8)):
            if -(1 << (8 * n - 1)) <= v < (1 << (8 * n - 1)):
                return t, v.to_bytes(n, "big", signed=True)
    if isinstance(v, str):
        b = v.encode("utf-16-le" if UTF16 else "utf-8")
        return 13 + 2 * len(b), b
    return 12 + 2 * len(v), bytes(v)


def record_of(row, shape, table_alias):
    """The row's record as libsqlite3 stores it, and its values alone."""
    real_columns = [i for i, c in enumerate(SHAPES[shape][0].split("(", 1)[1].split(",")) if " REAL" in c]
    types, body = b"", b""
    for i, v in enumerate(row):
        t, b = stored_field(None if i == table_alias else v, i in real_columns)
        types += varint(t)
        body += b
    size = len(types) + 1
    if len(varint(size)) > 1:
        size += len(varint(size)) - 1
    return varint(size) + types + body, body


def presence(rows, shape, table_alias, data):
    """Of rows: those whose whole record is in data."""
    intact = set()
    for row in rows:
        record, body = record_of(row, shape, table_alias)
        if record in data:
            intact.add(row)
    return intact


PRESENCE_LIMIT = 20_000_000  # bytes of file and log searched for intact records


def select(db, table, where="1"):
    return db.execute("SELECT * FROM %s WHERE %s" % (table, where)).fetchall()


def build(path, kind, shape, count, page_size, seed):
    """Makes the file; returns {table: deleted rows}, {table: every row it ever held}."""
    clean(path)
    db = sqlite3.connect(path, isolation_level=None)
    if UTF16:
        db.execute("PRAGMA encoding='UTF-16le'")
    db.execute("PRAGMA page_size=%d" % page_size)
    db.execute("PRAGMA secure_delete=%s" % ("ON" if kind == "secure" else "OFF"))
    if kind == "wal":
        db.execute("PRAGMA journal_mode=WAL")
        db.execute("PRAGMA wal_autocheckpoint=0")
    db.execute("BEGIN")
    fill(db, "t", shape, count, seed)
    if kind == "dropped":
        # Of another shape: a dropped table of the live one's shape cannot be told from it.
        fill(db, "gone", DROPPED_SHAPE[shape], count // 2, seed + 1, start=count + 1)
    db.execute("COMMIT")
    ever = {"t": set(select(db, "t"))}
    r = random.Random(seed + 2)
    rows = select(db, "t")
    cols = [c[1] for c in db.execute("PRAGMA table_info(t)")]
    keys, changing = SHAPES[shape][4], SHAPES[shape][5]
    by_key = " AND ".join("%s = ?" % k for k in keys)

    def key_of(row):
        return [row[cols.index(k)] for k in keys]

    deleted = {"t": []}
    if kind in ("scattered", "secure", "wal"):
        victims = [row for row in rows if r.random() < 0.12]
    elif kind == "range":
        a = len(rows) // 3
        victims = rows[a:a + len(rows) // 4]
    else:
        victims = []
    if kind == "secure":
        a = len(rows) // 2
        victims += rows[a:a + len(rows) // 5]
    db.execute("BEGIN")
    for row in victims:
        db.execute("DELETE FROM t WHERE " + by_key, key_of(row))
    if kind == "wal":
        # Updated rows leave their older versions in the log's earlier frames.
        changed = [row for row in select(db, "t") if r.random() < 0.05]
        for row in changed:
            db.execute("UPDATE t SET %s = %s || ' upd' WHERE %s" % (changing, changing, by_key), key_of(row))
        deleted["t"].extend(changed)
    db.execute("COMMIT")
    deleted["t"].extend(victims)
    if kind == "dropped":
        deleted["gone"] = select(db, "gone")
        ever["gone"] = set(deleted["gone"])
        db.execute("DROP TABLE gone")
    ever["t"] |= set(select(db, "t"))
    if kind == "wal":
        # Copy the file and its log while the connection holds them: closing would checkpoint.
        shutil.copy(path, path + ".copy")
        shutil.copy(path + "-wal", path + ".copy-wal")
        db.close()
        clean(path)
        os.rename(path + ".copy", path)
        os.rename(path + ".copy-wal", path + "-wal")
    else:
        db.close()
    return deleted, ever


class Matcher:
    """Exact and partial matching of carved rows against known rows."""

    def __init__(self, rows, alias):
        self.alias = alias
        self.exact = set()
        self.without_alias = collections.defaultdict(set)
        self.by_value = collections.defaultdict(set)
        self.rows = list(rows)
        for i, row in enumerate(self.rows):
            self.exact.add(row)
            if alias >= 0:
                self.without_alias[row[:alias] + row[alias + 1:]].add(row)
            for c, v in enumerate(row):
                if v is not None and c != alias:
                    self.by_value[(c, v)].add(i)

    def find(self, row):
        """The known row equal to row, None when there is none."""
        if row in self.exact:
            return row
        if self.alias >= 0 and row[self.alias] is None:
            hits = self.without_alias.get(row[:self.alias] + row[self.alias + 1:])
            if hits and len(hits) == 1:
                return next(iter(hits))
        return None

    def partial(self, row):
        """Whether some known row shares at least half of row's values (a cut-short copy)."""
        counts = collections.Counter()
        for c, v in enumerate(row):
            if v is not None and c != self.alias:
                for i in self.by_value.get((c, v), ()):
                    counts[i] += 1
        need = max(1, (len(row) - (1 if self.alias >= 0 else 0)) // 2)
        return any(n >= need for n in counts.values())


def table_rows(path, table, skip):
    try:
        db = sqlite3.connect(path)
        got = [row[skip:] for row in db.execute('SELECT * FROM "%s"' % table)]
        how = [row[0] for row in db.execute('SELECT _src_how FROM "%s"' % table)] if skip else []
        db.close()
        return got, how
    except sqlite3.Error:
        return [], []


def run_ours(src, deleted_on):
    out = src + (".ours_deleted.db" if deleted_on else ".ours.db")
    clean(out)
    started = time.monotonic()
    argv = [OURS, "--yes", "-q", "--log-dir", WORK, "-o", out] + (["--deleted"] if deleted_on else []) + [src]
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return out, time.monotonic() - started


recovered = set()


def peer_rows(src, ncol, alias):
    # The WITHOUT ROWID shapes declare their key columns first, so record order is column order.
    out = src + ".recovered.db"
    if src not in recovered:
        clean(out)
        sql = subprocess.run([SHELL, src, ".recover"], capture_output=True).stdout
        subprocess.run([SHELL, out], input=sql, capture_output=True)
        recovered.add(src)
    got = []
    try:
        db = sqlite3.connect(out)
        names = [n for (n,) in db.execute("SELECT name FROM sqlite_master WHERE type='table'")]
        for name in names:
            cols = [c[1] for c in db.execute('PRAGMA table_info("%s")' % name)]
            for row in db.execute('SELECT * FROM "%s"' % name):
                if name.startswith("lost_and_found") and "c0" in cols:
                    first = cols.index("c0")
                    values = list(row[first:first + ncol]) + [None] * max(0, ncol - len(row) + first)
                    if alias >= 0 and values[alias] is None and "id" in cols:
                        values[alias] = row[cols.index("id")]
                    got.append(tuple(values[:ncol]))
                elif len(row) == ncol:
                    got.append(tuple(row))
        db.close()
    except sqlite3.Error:
        pass
    return got


results = []


def case(kind, shape, count, page_size=4096, seed=1):
    name = "%s_%s_%d" % (kind, shape, count)
    if ONLY and ONLY not in name:
        return
    src = os.path.join(WORK, name + ".db")
    deleted, ever = build(src, kind, shape, count, page_size, seed)
    alias = SHAPES[shape][2]
    _, plain_seconds = run_ours(src, False)
    ours, seconds = run_ours(src, True)
    total = sum(len(v) for v in deleted.values())
    found, carved, exact, never = set(), 0, 0, 0
    data = b""
    for path in (src, src + "-wal"):
        if os.path.exists(path):
            with open(path, "rb") as f:
                data += f.read()
    intact = set()
    # Searching a large file for every row's record takes minutes: left out there.
    for table, rows in (deleted.items() if len(data) <= PRESENCE_LIMIT else ()):
        table_shape = shape if table == "t" else DROPPED_SHAPE[shape]
        intact |= {(table, row) for row in presence(rows, table_shape, SHAPES[table_shape][2], data)}
    hows = collections.Counter()
    never_rows, inexact_rows = [], []
    for table, rows in deleted.items():
        table_alias = alias if table == "t" else SHAPES[DROPPED_SHAPE[shape]][2]
        truth = Matcher(rows, table_alias)
        known = Matcher(ever[table], table_alias)
        got, how = table_rows(ours, table + "_deleted", 4)
        carved += len(got)
        hows.update(how)
        for row in got:
            hit = truth.find(row)
            if hit is not None:
                exact += 1
                found.add((table, hit))
            elif known.find(row) is None and not known.partial(row):
                never += 1
                never_rows.append(row)
            else:
                inexact_rows.append(row)
    # What was missed and what never existed, for a look at the bytes.
    with open(os.path.join(WORK, name + ".missed.txt"), "w") as missed:
        for table, rows in deleted.items():
            for row in rows:
                if (table, row) not in found:
                    print(table, repr(row), file=missed)
    with open(os.path.join(WORK, name + ".never.txt"), "w") as out:
        for row in never_rows:
            print(repr(row), file=out)
    with open(os.path.join(WORK, name + ".inexact.txt"), "w") as out:
        for row in inexact_rows:
            print(repr(row), file=out)
    lost, _ = table_rows(ours, "lost_and_found_deleted", 4)
    peer_found = set()
    for table, rows in deleted.items():
        table_shape = shape if table == "t" else DROPPED_SHAPE[shape]
        everything = Matcher(rows, SHAPES[table_shape][2])
        for row in peer_rows(src, SHAPES[table_shape][1], SHAPES[table_shape][2]):
            hit = everything.find(row)
            if hit is not None:
                peer_found.add((table, hit))
    results.append((name, total, len(found), carved, exact, never, len(lost), len(peer_found), seconds,
                    plain_seconds, os.path.getsize(src), dict(hows), len(intact), len(found & intact)))
    print_row(results[-1])


def ratio(a, b):
    return "%.3f" % (a / b) if b else "-"


def print_row(r):
    name, total, found, carved, exact, never, lost, peer, seconds, plain, size, hows, intact, found_intact = r
    print("%-28s %7d %7d %6s %7d %6s %5d %5d %6s %6.1f %6.1f %7.1f %7d %6s  %s" % (
        name, total, found, ratio(found, total), carved, ratio(exact, carved), never, lost, ratio(peer, total),
        seconds, plain, size / 1e6, intact, ratio(found_intact, intact),
        " ".join("%s=%d" % kv for kv in sorted(hows.items()))), flush=True)


print("%-28s %7s %7s %6s %7s %6s %5s %5s %6s %6s %6s %7s %7s %6s  %s" % (
    "case", "deleted", "found", "recall", "carved", "prec", "never", "l&f", "peer", "sec", "plain", "MB",
    "intact", "rec/in", "how"))
sizes = [(1500, 1024), (12000, 4096)] if not PAGE_SIZE else [(6000, PAGE_SIZE)]
sizes += [(300000, PAGE_SIZE or 4096)] if LARGE else []
for count, page_size in sizes:
    for shape in SHAPES:
        for kind in ("scattered", "range", "dropped", "wal", "secure"):
            case(kind, shape, count, page_size)

print()
print("per kind and table kind (sums over the cases above):")
groups = collections.defaultdict(lambda: [0] * 9)
for r in results:
    kind = r[0].split("_")[0]
    table_kind = "without rowid" if "_wr_" in r[0] else "rowid"
    g = groups[(kind, table_kind)]
    for i, v in enumerate((r[1], r[2], r[3], r[4], r[5], r[7], 1, r[12], r[13])):
        g[i] += v
for (kind, table_kind), g in sorted(groups.items()):
    total, found, carved, exact, never, peer, _, intact, found_intact = g
    print("%-10s %-14s recall %s  precision %s  never %d of %d  peer recall %s  intact %d, recall over them %s" % (
        kind, table_kind, ratio(found, total), ratio(exact, carved), never, carved, ratio(peer, total), intact,
        ratio(found_intact, intact)))
