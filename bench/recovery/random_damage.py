#!/usr/bin/env python3
"""Random damage against `.recover`: builds sound SQLite 3 files of four shapes (page sizes 512-65536,
auto-vacuum off/full/incremental, UTF-8/UTF-16le/UTF-16be) with libsqlite3, damages each one way
(a page zeroed or overwritten, bit flips, truncation, the header zeroed or overwritten, page 1 zeroed,
foreign bytes in front, a run of bytes zeroed, the first sector of pages zeroed), recovers it with
varnel-recover and with the shell's .recover, and counts the source rows that came back exactly in
their own table ("wrong": rows a table got that were never its own; lost_and_found is not counted).

  random_damage.py VARNEL_RECOVER SQLITE3_SHELL WORK_DIR SEED COUNT [KIND,KIND,...]

Prints one line per file, then a table per damage kind.
"""
import sqlite3, os, subprocess, random, sys, collections
OURS, SHELL, W = sys.argv[1], sys.argv[2], sys.argv[3]
os.makedirs(W, exist_ok=True)

def clean(p):
    for s in ("", "-wal", "-journal", "-shm"):
        if os.path.exists(p + s): os.remove(p + s)

def rnd_text(r, n): return "".join(r.choice("abcdefghijklmnopqrstuvwxyzÄÖü €") for _ in range(n))

SHAPES = {}
def shape(f): SHAPES[f.__name__] = f; return f

@shape
def plain(db, r):
    db.execute("CREATE TABLE t1(id INTEGER PRIMARY KEY, a TEXT, b REAL, c BLOB)")
    db.execute("CREATE TABLE t2(x TEXT, y INTEGER, z)")
    db.execute("CREATE INDEX i2 ON t2(y)")
    for i in range(3000):
        db.execute("INSERT INTO t1 VALUES(?,?,?,?)", (i*3+1, rnd_text(r, r.randint(0, 80)), r.random()*1e6, r.randbytes(r.randint(0, 40))))
    for i in range(2000):
        db.execute("INSERT INTO t2 VALUES(?,?,?)", (rnd_text(r, r.randint(1, 30)), r.randint(-10**12, 10**12), None if i % 7 == 0 else i))
@shape
def overflow(db, r):
    db.execute("CREATE TABLE big(id INTEGER PRIMARY KEY, body TEXT, bin BLOB)")
    db.execute("CREATE TABLE small(k INTEGER, v TEXT)")
    for i in range(300):
        db.execute("INSERT INTO big VALUES(?,?,?)", (i, rnd_text(r, r.randint(100, 9000)), r.randbytes(r.randint(0, 6000))))
    for i in range(1500):
        db.execute("INSERT INTO small VALUES(?,?)", (i, rnd_text(r, 20)))
@shape
def without_rowid(db, r):
    db.execute("CREATE TABLE w(k TEXT PRIMARY KEY, n INTEGER, v TEXT) WITHOUT ROWID")
    db.execute("CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT)")
    for i in range(2500):
        db.execute("INSERT INTO w VALUES(?,?,?)", ("key%06d" % i, i, rnd_text(r, r.randint(0, 60))))
    for i in range(2500):
        db.execute("INSERT INTO t VALUES(?,?)", (i, rnd_text(r, r.randint(0, 60))))
@shape
def many_tables(db, r):
    for t in range(12):
        cols = r.randint(1, 6)
        db.execute(f"CREATE TABLE m{t}(" + ",".join(f"c{j}" for j in range(cols)) + ")")
        for i in range(r.randint(50, 600)):
            vals = [r.choice([None, r.randint(-1000, 1000), r.random(), rnd_text(r, r.randint(0, 30))]) for _ in range(cols)]
            db.execute(f"INSERT INTO m{t} VALUES(" + ",".join("?" * cols) + ")", vals)

def make(path, shp, seed, page, av, enc):
    clean(path)
    r = random.Random(seed)
    db = sqlite3.connect(path)
    db.execute(f"PRAGMA page_size={page}")
    db.execute(f"PRAGMA auto_vacuum={av}")
    db.execute(f"PRAGMA encoding='{enc}'")
    SHAPES[shp](db, r)
    db.commit(); db.close()

def tables_of(path):
    db = sqlite3.connect(path)
    t = [x[0] for x in db.execute("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'")]
    db.close(); return t

def rows(path, table):
    try:
        db = sqlite3.connect(path)
        db.text_factory = lambda b: b.decode("utf-8", "surrogateescape")
        r = db.execute(f'SELECT * FROM "{table}"').fetchall(); db.close(); return r
    except Exception:
        return []

def exact(truth, got):
    c = collections.Counter(got); n = 0
    for x in truth:
        if c[x] > 0: c[x] -= 1; n += 1
    return n, sum(c.values())

def damage(path, kind, r, page):
    data = bytearray(open(path, "rb").read())
    npages = len(data) // page
    desc = kind
    if kind == "zero_page":
        p = r.randint(2, npages); data[(p-1)*page:p*page] = bytes(page); desc += f" p{p}"
    elif kind == "garble_page":
        p = r.randint(2, npages); data[(p-1)*page:p*page] = os.urandom(page); desc += f" p{p}"
    elif kind == "flip_bytes":
        for _ in range(20):
            o = r.randint(100, len(data)-1); data[o] ^= 1 << r.randint(0, 7)
        desc += " x20"
    elif kind == "truncate":
        n = r.randint(npages//2, npages-1); data = data[:n*page + r.randint(0, page-1)]; desc += f" to {len(data)}"
    elif kind == "zero_header":
        data[0:100] = bytes(100)
    elif kind == "zero_page1":
        data[0:page] = bytes(page)
    elif kind == "prefix":
        data = bytearray(os.urandom(r.randint(1, 3000))) + data
    elif kind == "zero_sector":
        # a torn write: the first 512 bytes of several pages zeroed
        for _ in range(3):
            p = r.randint(2, npages); data[(p-1)*page:(p-1)*page+min(512, page)] = bytes(min(512, page)); desc += f" p{p}"
    elif kind == "garble_header":
        data[0:100] = os.urandom(100)
    elif kind == "zero_run":
        o = r.randint(page, len(data)-1); n = r.randint(page//2, page*6); data[o:o+n] = bytes(len(data[o:o+n])); desc += f" @{o}+{n}"
    open(path, "wb").write(bytes(data))
    return desc

def run_ours(src):
    out = os.path.join(os.path.dirname(src), "Repaired_" + os.path.basename(src)); clean(out)
    try:
        p = subprocess.run([OURS, "--yes", "-q", "--log-dir", W + "/logs", src], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
        rc = p.returncode
    except subprocess.TimeoutExpired:
        rc = "TIMEOUT"
    return out, rc

def run_recover(src):
    out = src + ".rec.db"; clean(out)
    sql = subprocess.run([SHELL, src, ".recover"], capture_output=True, timeout=300).stdout
    subprocess.run([SHELL, out], input=sql, capture_output=True, timeout=300)
    return out

def all_rows(path):
    out = {}
    for t in tables_of(path) if os.path.exists(path) else []:
        out[t] = rows(path, t)
    return out

def trial(shp, seed, page, av, enc, kind):
    name = f"{shp}_{page}_{av}_{enc.replace('-', '')}_{kind}_{seed}"
    src = f"{W}/{name}.db"
    make(src, shp, seed, page, av, enc)
    truth = {t: rows(src, t) for t in tables_of(src)}
    desc = damage(src, kind, random.Random(seed * 7 + 1), page)
    ours, rc = run_ours(src)
    rec = run_recover(src)
    o_all, r_all = all_rows(ours), all_rows(rec)
    res = []
    tot = [0, 0, 0, 0, 0]
    for t, tr in truth.items():
        on, ox = exact(tr, o_all.get(t, []))
        rn, rx = exact(tr, r_all.get(t, []))
        tot[0] += len(tr); tot[1] += on; tot[2] += ox; tot[3] += rn; tot[4] += rx
    return name, desc, rc, tot

def summary(results):
    agg = collections.defaultdict(lambda: [0] * 6)
    for desc, tot in results:
        a = agg[desc.split()[0]]
        a[0] += 1
        for i in range(5):
            a[i + 1] += tot[i]
    print("| damage | files | rows | ours exact | ours wrong | .recover exact | .recover wrong |")
    print("|---|---|---|---|---|---|---|")
    for k in sorted(agg):
        print("| " + k + " | " + " | ".join(str(x) for x in agg[k]) + " |")


if __name__ == "__main__":
    r = random.Random(int(sys.argv[4]))
    n = int(sys.argv[5])
    kinds = sys.argv[6].split(",") if len(sys.argv) > 6 else ["zero_sector", "garble_header", "zero_page", "garble_page",
             "flip_bytes", "truncate", "zero_header", "zero_page1", "prefix", "zero_run"]
    results = []
    for i in range(n):
        c = (r.choice(list(SHAPES)), r.randint(1, 10**6), r.choice([512, 1024, 4096, 8192, 65536]), r.choice([0, 0, 1, 2]),
             r.choice(["UTF-8", "UTF-8", "UTF-16le", "UTF-16be"]), r.choice(kinds))
        name, desc, rc, tot = trial(*c)
        results.append((desc, tot))
        print(f"{name} | {desc} | exit {rc} | rows {tot[0]} | ours {tot[1]} ({tot[2]}) | .recover {tot[3]} ({tot[4]})", flush=True)
    summary(results)
