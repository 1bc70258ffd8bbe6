#!/usr/bin/env python3
"""Damaged-structure comparison: builds sound SQLite 3 files with libsqlite3, damages their structure
(trees, schema, header), recovers each with varnel-recover and with the sqlite3 shell's .recover, and
prints per file and table the rows that came back exactly in their own table (and the rows a table
got that were never its own).

usage: census_compare.py VARNEL_RECOVER SQLITE3_SHELL [WORK_DIR]
"""
import collections
import os
import random
import sqlite3
import struct
import subprocess
import sys

OURS, SHELL = sys.argv[1], sys.argv[2]
WORK = sys.argv[3] if len(sys.argv) > 3 else "/tmp/census_compare"
os.makedirs(WORK, exist_ok=True)

SHAPES = [
    "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER)",
    "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT, at REAL, flag INTEGER, extra BLOB)",
    "CREATE TABLE tags(label TEXT, n INTEGER)",
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<20000) "
    "INSERT INTO items SELECT x, 'item ' || x, x * 3 FROM c",
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<600) "
    "INSERT INTO notes SELECT x, printf('note %d %s', x, hex(randomblob(20))), x / 7.0, x % 2, randomblob(x * 4) FROM c",
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<1500) "
    "INSERT INTO tags SELECT 'tag' || x, x FROM c",
]
TABLES = ["items", "notes", "tags"]
WITHOUT_ROWID = [
    "CREATE TABLE w(k TEXT, n INTEGER, body TEXT, PRIMARY KEY(k, n)) WITHOUT ROWID",
    "CREATE TABLE plain(id INTEGER PRIMARY KEY, k TEXT, n INTEGER, body TEXT)",
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<12000) "
    "INSERT INTO w SELECT printf('Key%05d', x / 3), x % 3, printf('body %d', x) FROM c",
    "INSERT INTO plain(k, n, body) SELECT k, n, body FROM w WHERE n = 1",
]


def clean(path):
    for suffix in ("", "-wal", "-journal", "-shm"):
        if os.path.exists(path + suffix):
            os.remove(path + suffix)


def make(path, statements, page_size=1024, pragmas=(), reserve=0):
    clean(path)
    db = sqlite3.connect(path)
    db.execute(f"PRAGMA page_size={page_size}")
    for p in pragmas:
        db.execute(p)
    if reserve:
        db.close()
        # The shell sets the reserve of an empty database before its first page is written.
        subprocess.run([SHELL, path, f"PRAGMA page_size={page_size}", f".filectrl reserve_bytes {reserve}",
                        "VACUUM"], capture_output=True, check=True)
        db = sqlite3.connect(path)
    for s in statements:
        db.execute(s)
    db.commit()
    db.close()


def rows(path, table):
    try:
        db = sqlite3.connect(path)
        got = db.execute(f'SELECT * FROM "{table}"').fetchall()
        db.close()
        return got
    except sqlite3.Error:
        return []


def exact(truth, got):
    want = collections.Counter(truth)
    have = collections.Counter(got)
    matched = sum(min(n, have[r]) for r, n in want.items())
    return matched, sum(have.values()) - matched


class File:
    def __init__(self, path):
        self.path = path
        self.bytes = bytearray(open(path, "rb").read())
        self.page_size = struct.unpack(">H", self.bytes[16:18])[0] or 65536

    def page(self, n):
        return (n - 1) * self.page_size

    def header(self, n):
        return self.page(n) + (100 if n == 1 else 0)

    def u16(self, at):
        return struct.unpack(">H", self.bytes[at:at + 2])[0]

    def u32(self, at):
        return struct.unpack(">I", self.bytes[at:at + 4])[0]

    def children(self, n):
        h = self.header(n)
        if self.bytes[h] not in (2, 5):
            return []
        cells = self.u16(h + 3)
        return [self.u32(self.page(n) + self.u16(h + 12 + 2 * i)) for i in range(cells)] + [self.u32(h + 8)]

    def first_child_pointer(self, n):
        h = self.header(n)
        return self.page(n) + self.u16(h + 12)

    def leaves(self, root):
        out, stack = [], [root]
        while stack:
            n = stack.pop()
            kids = self.children(n)
            if kids:
                stack.extend(reversed(kids))
            else:
                out.append(n)
        return out

    def save(self, path):
        open(path, "wb").write(self.bytes)


def root_of(path, name):
    db = sqlite3.connect(path)
    r = db.execute("SELECT rootpage FROM sqlite_master WHERE name=?", (name,)).fetchone()[0]
    db.close()
    return r


def middle(f, root):
    kids = f.children(root)
    return next(k for k in kids if f.children(k))


def run_ours(src):
    out = os.path.join(os.path.dirname(src), "Repaired_" + os.path.basename(src))
    clean(out)
    subprocess.run([OURS, "--yes", "-q", "--log-dir", WORK, src], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return out


def run_recover(src):
    out = src + ".recovered.db"
    clean(out)
    sql = subprocess.run([SHELL, src, ".recover"], capture_output=True).stdout
    subprocess.run([SHELL, out], input=sql, capture_output=True)
    return out


results = []


def case(name, statements, tables, damage, **make_args):
    original = os.path.join(WORK, name + ".sound.db")
    src = os.path.join(WORK, name + ".db")
    make(original, statements, **make_args)
    truth = {t: rows(original, t) for t in tables}
    f = File(original)
    damage(f, original)
    f.save(src)
    ours, recovered = run_ours(src), run_recover(src)
    for t in tables:
        results.append((name, t, len(truth[t]), exact(truth[t], rows(ours, t)), exact(truth[t], rows(recovered, t))))


def zero_page(f, n):
    f.bytes[f.page(n):f.page(n) + f.page_size] = bytes(f.page_size)


def schema_edit(statement):
    def damage(f, original):
        tmp = original + ".edit.db"
        open(tmp, "wb").write(f.bytes)
        db = sqlite3.connect(tmp)
        db.execute("PRAGMA writable_schema=ON")
        db.execute(statement)
        db.commit()
        db.close()
        f.bytes[:] = open(tmp, "rb").read()
    return damage


def damaged_schema_record(f, original):
    at = f.bytes.find(b"CREATE TABLE tags")
    f.bytes[at - 12:at] = b"\xff" * 12


def foreign_and_zeroed_header(f, original):
    f.bytes[0:100] = bytes(100)
    random.seed(7)
    f.bytes[0:0] = bytes(random.randrange(256) for _ in range(3333))


case("zeroed_interior_page", SHAPES, TABLES,
     lambda f, o: zero_page(f, middle(f, root_of(o, "items"))))
case("left_child_to_another_tables_leaf", SHAPES, TABLES,
     lambda f, o: f.bytes.__setitem__(slice(f.first_child_pointer(middle(f, root_of(o, "items"))),
                                            f.first_child_pointer(middle(f, root_of(o, "items"))) + 4),
                                      struct.pack(">I", f.leaves(root_of(o, "notes"))[1])))
case("left_child_out_of_the_file", SHAPES, TABLES,
     lambda f, o: f.bytes.__setitem__(slice(f.first_child_pointer(middle(f, root_of(o, "items"))),
                                            f.first_child_pointer(middle(f, root_of(o, "items"))) + 4),
                                      struct.pack(">I", 0x0FFFFFF0)))
case("root_pages_swapped", SHAPES, TABLES, schema_edit(
    "UPDATE sqlite_master SET rootpage = (SELECT sum(rootpage) FROM sqlite_master WHERE name IN "
    "('items', 'notes')) - rootpage WHERE name IN ('items', 'notes')"))
case("damaged_schema_record", SHAPES, TABLES, damaged_schema_record)
case("header_zeroed", SHAPES, TABLES, lambda f, o: f.bytes.__setitem__(slice(0, 100), bytes(100)))
case("page_size_field_changed", SHAPES, TABLES, lambda f, o: f.bytes.__setitem__(slice(16, 18), struct.pack(">H", 8192)))
case("cell_count_raised", SHAPES, TABLES,
     lambda f, o: f.bytes.__setitem__(slice(f.page(f.leaves(root_of(o, "items"))[2]) + 3,
                                            f.page(f.leaves(root_of(o, "items"))[2]) + 5), b"\x7f\xff"))
case("cell_pointer_outside_the_page", SHAPES, TABLES,
     lambda f, o: f.bytes.__setitem__(slice(f.page(f.leaves(root_of(o, "items"))[5]) + 8,
                                            f.page(f.leaves(root_of(o, "items"))[5]) + 10), b"\xff\xf0"))
case("auto_vacuum_zeroed_interior_page", SHAPES, TABLES,
     lambda f, o: zero_page(f, middle(f, root_of(o, "items"))), pragmas=["PRAGMA auto_vacuum=FULL"])
case("auto_vacuum_interior_cells_cut", SHAPES, TABLES,
     lambda f, o: f.bytes.__setitem__(slice(f.page(middle(f, root_of(o, "items"))) + 3,
                                            f.page(middle(f, root_of(o, "items"))) + 5), b"\0\0"),
     pragmas=["PRAGMA auto_vacuum=FULL"])
case("without_rowid_zeroed_interior_page", WITHOUT_ROWID, ["w", "plain"],
     lambda f, o: zero_page(f, middle(f, root_of(o, "w"))))
case("carved_foreign_bytes_header_zeroed", SHAPES, TABLES, foreign_and_zeroed_header)
case("reserved_bytes_header_zeroed", SHAPES, TABLES,
     lambda f, o: f.bytes.__setitem__(slice(0, 100), bytes(100)), reserve=32)

print("| file | table | rows | ours exact (foreign) | .recover exact (foreign) |")
print("|---|---|---|---|---|")
for name, table, n, ours, rec in results:
    print(f"| {name} | {table} | {n} | {ours[0]} ({ours[1]}) | {rec[0]} ({rec[1]}) |")
