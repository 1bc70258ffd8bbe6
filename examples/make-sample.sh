#!/usr/bin/env bash
# Builds examples/sample_damaged.db: a small SQLite 3 database (tables with an INTEGER PRIMARY KEY,
# texts, reals and a blob, an index, a view and a trigger) behind 700 foreign bytes, as a file carved
# out of a larger disk image looks. Needs the sqlite3 command-line tool.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="${1:-$here/sample_damaged.db}"
foreign_bytes=700

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

sqlite3 "$work/clean.db" >/dev/null <<'SQL'
PRAGMA page_size = 1024;
PRAGMA journal_mode = DELETE;
CREATE TABLE customers (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    city TEXT,
    balance REAL
);
CREATE TABLE orders (
    order_id INTEGER PRIMARY KEY,
    customer_id INTEGER,
    item TEXT,
    quantity INTEGER,
    price REAL,
    receipt BLOB
);
CREATE TABLE notes (author TEXT, body TEXT);
CREATE TABLE audit (id INTEGER PRIMARY KEY, order_id INTEGER, action TEXT);
CREATE INDEX idx_orders_customer ON orders (customer_id);
CREATE VIEW big_orders AS SELECT order_id, item, quantity * price AS total FROM orders WHERE quantity * price > 100;
CREATE TRIGGER orders_audit AFTER INSERT ON orders BEGIN
    INSERT INTO audit (order_id, action) VALUES (new.order_id, 'insert');
END;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60)
INSERT INTO customers (id, name, city, balance)
SELECT i, 'Customer ' || i, CASE i % 4 WHEN 0 THEN 'Oslo' WHEN 1 THEN 'Lyon' WHEN 2 THEN 'Porto' ELSE NULL END,
       round(i * 37.25 - 400, 2)
FROM n;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250)
INSERT INTO orders (order_id, customer_id, item, quantity, price, receipt)
SELECT 1000 + i, 1 + i % 60, 'Item #' || i || CASE WHEN i % 25 = 0 THEN ' (it''s fragile)' ELSE '' END,
       1 + i % 7, round(0.5 + i * 1.75, 2), CAST(printf('R%05d', i) AS BLOB)
FROM n;

INSERT INTO notes VALUES ('ana', 'Delivery moved to Monday.'), ('bo', 'Tab	and
newline inside a value'), ('ana', NULL);
SQL

{
    # Deterministic foreign bytes in front of the header.
    awk -v n="$foreign_bytes" 'BEGIN { s = ""; while (length(s) < n) s = s "carved image fragment 0x5A; "; printf "%s", substr(s, 1, n) }'
    cat "$work/clean.db"
} > "$out.tmp"
mv "$out.tmp" "$out"
echo "Sample written: $out ($(stat -c %s "$out") bytes, header at byte $foreign_bytes)"
