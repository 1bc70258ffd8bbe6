// Writes the benchmark database: a UTF-8 SQLite 3 file of mixed rows, by default about 1 GB and
// 10 million rows, deterministic for a given row count (fixed-seed generator).
//
//   bench_make_database FILE [rows]
//
// Table "events" holds the bulk: an INTEGER PRIMARY KEY, an integer, a real, a text of 20-200
// characters (mostly short, some non-ASCII) and, in one row of 400, a blob of 2-8 KB that spills onto
// overflow pages. Table "customers" (1 row per 100 events) has an index; a view and a trigger complete
// the schema, so every kind of object is recovered.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// xorshift64*: fast and the same on every machine.
struct Random
{
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::uint64_t Next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
    std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
};

// Text of 20-200 characters; lengths lean to the short end (cubed uniform), about 65 on average.
void MakeText(Random& random, std::string& out)
{
    static const char* const kPieces[] = {"alpha ", "beta ", "gamma ", "delta ", "Ærø ", "naïve ", "€ ", "日本 ",
                                          "o'clock ", "ledger ", "42 ", "x"};
    const double u = random.Unit();
    const std::size_t length = 20 + static_cast<std::size_t>(u * u * u * 181);
    out.clear();
    while (out.size() < length)
        out += kPieces[random.Below(sizeof kPieces / sizeof kPieces[0])];
    // Cut on a character boundary.
    std::size_t cut = length;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
        --cut;
    out.resize(cut);
}

bool Exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "%s: %s\n", sql, error ? error : "?");
    sqlite3_free(error);
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s FILE [rows]\n", argv[0]);
        return 2;
    }
    const long long rows = argc > 2 ? std::atoll(argv[2]) : 10'000'000;
    std::remove(argv[1]);
    sqlite3* db = nullptr;
    if (sqlite3_open(argv[1], &db) != SQLITE_OK)
        return 1;
    if (!Exec(db, "PRAGMA page_size=4096; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; "
                  "PRAGMA cache_size=-262144; BEGIN;"
                  "CREATE TABLE events(id INTEGER PRIMARY KEY, kind INTEGER, amount REAL, note TEXT, "
                  "attachment BLOB);"
                  "CREATE TABLE customers(id INTEGER PRIMARY KEY, name TEXT NOT NULL, balance REAL, "
                  "visits INTEGER DEFAULT 0);"
                  "CREATE INDEX customers_name ON customers(name);"
                  "CREATE VIEW big_events AS SELECT id, amount FROM events WHERE amount > 900;"
                  "CREATE TRIGGER customers_touch AFTER UPDATE ON customers BEGIN "
                  "UPDATE customers SET visits = visits + 1 WHERE id = new.id; END;"))
        return 1;

    Random random;
    std::string text;
    std::string blob;
    sqlite3_stmt* event = nullptr;
    sqlite3_stmt* customer = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO events(kind, amount, note, attachment) VALUES(?,?,?,?)", -1, &event, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO customers(name, balance, visits) VALUES(?,?,?)", -1, &customer, nullptr);
    for (long long i = 0; i < rows; ++i)
    {
        sqlite3_bind_int64(event, 1, static_cast<std::int64_t>(random.Next() % 100000) - 5000);
        sqlite3_bind_double(event, 2, random.Unit() * 1000.0);
        MakeText(random, text);
        sqlite3_bind_text(event, 3, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        if (random.Below(400) == 0)
        {
            blob.resize(2048 + random.Below(6145));
            for (char& c : blob)
                c = static_cast<char>(random.Next());
            sqlite3_bind_blob(event, 4, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
        }
        else
            sqlite3_bind_null(event, 4);
        if (sqlite3_step(event) != SQLITE_DONE)
        {
            std::fprintf(stderr, "insert: %s\n", sqlite3_errmsg(db));
            return 1;
        }
        sqlite3_reset(event);
        if (i % 100 == 0)
        {
            MakeText(random, text);
            sqlite3_bind_text(customer, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
            sqlite3_bind_double(customer, 2, random.Unit() * 1e6 - 5e5);
            sqlite3_bind_int64(customer, 3, random.Below(1000));
            sqlite3_step(customer);
            sqlite3_reset(customer);
        }
    }
    sqlite3_finalize(event);
    sqlite3_finalize(customer);
    const bool ok = Exec(db, "COMMIT;");
    sqlite3_close(db);
    return ok ? 0 : 1;
}
