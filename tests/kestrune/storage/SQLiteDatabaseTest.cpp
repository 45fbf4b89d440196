/*
 * Checks the thin layer over SQLite: how a connection is set up, how failures are reported, how
 * values are bound and read back, and how a transaction ends. Calls return a value or an error, so
 * most steps are asserted before the result is used. Statements are prepared from a connection and
 * can be run again, which makes it important what is left bound between runs. Most tests use a
 * fresh in-memory database; those on journal mode, a missing folder and locking need a real path.
 */
#include "Kestrune/storage/SQLiteDatabase.hpp"

#include <gtest/gtest.h>

#include "Kestrune/storage/SQLiteTransaction.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;

// Each call gives a separate, empty database that vanishes with its connection. EXPECT is used
// because ASSERT only works in functions that return void.
SQLiteDatabase openMemory() {
    auto database = SQLiteDatabase::open(":memory:");
    EXPECT_TRUE(database.has_value());
    return std::move(*database);
}

std::string singleText(SQLiteDatabase& database, const std::string& sql) {
    auto statement = database.prepare(sql);
    EXPECT_TRUE(statement.has_value());
    auto row = statement->step();
    EXPECT_TRUE(row.has_value() && *row);
    return statement->columnText(0);
}

// A table name cannot be a bound parameter in SQL, so it is joined into the text; callers here
// pass fixed names.
std::int64_t rowCount(SQLiteDatabase& database, const std::string& table) {
    auto statement = database.prepare("SELECT COUNT(*) FROM " + table);
    EXPECT_TRUE(statement.has_value());
    EXPECT_TRUE(statement->step().value_or(false));
    return statement->columnInt64(0);
}

// SQLite leaves foreign keys off unless a connection turns them on, so the 1 shows that open did
// so. An in-memory database cannot use a write-ahead log and reports its own journal mode, which
// open must accept without failing. The user version of a new database is 0.
TEST(SQLiteDatabase, MemoryDatabaseHasForeignKeysOnAndKeepsDefaultJournal) {
    SQLiteDatabase database = openMemory();
    EXPECT_EQ(singleText(database, "PRAGMA foreign_keys"), "1");
    EXPECT_EQ(singleText(database, "PRAGMA journal_mode"), "memory");
    EXPECT_EQ(database.userVersion(), 0);
    ASSERT_TRUE(database.setUserVersion(2).has_value());
    EXPECT_EQ(database.userVersion(), 2);
}

// The synchronous and foreign key settings belong to the connection, not to the file, so they have
// to be read through the same connection that open returned.
TEST(SQLiteDatabase, FileDatabaseUsesWriteAheadLogWithNormalSync) {
    TemporaryDirectory folder;
    auto database = SQLiteDatabase::open(folder / "test.sqlite");
    ASSERT_TRUE(database.has_value());
    EXPECT_EQ(singleText(*database, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(singleText(*database, "PRAGMA synchronous"), "1");  // NORMAL
    EXPECT_EQ(singleText(*database, "PRAGMA foreign_keys"), "1");
}

TEST(SQLiteDatabase, OpeningInAMissingFolderFailsWithOpen) {
    TemporaryDirectory folder;
    // SQLite creates a missing file but not a missing folder, so this path cannot be opened.
    auto database = SQLiteDatabase::open(folder / "missing/test.sqlite");
    ASSERT_FALSE(database.has_value());
    EXPECT_EQ(database.error().kind, SQLiteError::Kind::open);
    // rfind with position 0 can match only at the start, which makes it a prefix test; the rest of
    // the text comes from SQLite.
    EXPECT_EQ(database.error().description().rfind("Could not open the database: ", 0), 0u);
    EXPECT_FALSE(database.error().message.empty());
}

TEST(SQLiteDatabase, ErrorsCarrySQLiteTextAndTheirDescriptions) {
    SQLiteDatabase database = openMemory();
    auto bad = database.prepare("SELEC 1");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind, SQLiteError::Kind::prepare);
    EXPECT_EQ(bad.error().sql, "SELEC 1");
    EXPECT_EQ(bad.error().description(), "Could not prepare SQL (" + bad.error().message + "): SELEC 1");
    EXPECT_NE(bad.error().message.find("syntax error"), std::string::npos);

    // SQLite accepts text that holds only a comment and hands back no statement. The wrapper has
    // to turn that into a prepare error, or callers would get a statement with nothing to run.
    auto empty = database.prepare("  -- nothing here");
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().kind, SQLiteError::Kind::prepare);

    // The script runs statement by statement without a transaction around it: the table is created
    // and stays, although the insert after it fails. The rest of this test relies on that table.
    auto script = database.execute("CREATE TABLE t (a INTEGER NOT NULL); INSERT INTO t VALUES (NULL)");
    ASSERT_FALSE(script.has_value());
    EXPECT_EQ(script.error().kind, SQLiteError::Kind::step);
    EXPECT_EQ(script.error().description(), "Database error: " + script.error().message);
    EXPECT_NE(script.error().message.find("NOT NULL"), std::string::npos);

    auto insert = database.prepare("INSERT INTO t VALUES (?)");
    ASSERT_TRUE(insert.has_value());
    // Two values for one placeholder. The error is of kind bind and arises before anything runs.
    auto tooMany = insert->bind({1, 2});
    ASSERT_FALSE(tooMany.has_value());
    EXPECT_EQ(tooMany.error().kind, SQLiteError::Kind::bind);
    EXPECT_EQ(tooMany.error().description(), "Could not bind value: " + tooMany.error().message);

    // A failed bind or step leaves the statement usable.
    EXPECT_FALSE(insert->run({nullptr}).has_value());
    EXPECT_TRUE(insert->run({7}).has_value());
    // Only the 7 is stored. The NULL broke the NOT NULL rule, and the failed bind never reached
    // the table.
    EXPECT_EQ(rowCount(database, "t"), 1);
}

TEST(SQLiteDatabase, BindsEveryKindAndReadsItBack) {
    SQLiteDatabase database = openMemory();
    // Columns without a declared type have no affinity, so SQLite stores each value in the kind it
    // was bound as.
    ASSERT_TRUE(database.execute("CREATE TABLE v (i, d, t, b, n)").has_value());
    auto insert = database.prepare("INSERT INTO v VALUES (?, ?, ?, ?, ?)");
    ASSERT_TRUE(insert.has_value());
    // The zero byte inside shows that the length comes from the buffer and not from a terminator.
    const SQLiteValue::Blob bytes{0, 1, 0xFF};
    // -5,000,000,000 does not fit in 32 bits, so a narrowing anywhere on the way would show. The
    // text has characters of more than one byte in UTF-8.
    ASSERT_TRUE(insert->run({std::int64_t{-5'000'000'000}, 2.5, "grüße", bytes, nullptr}).has_value());
    // An empty vector may have a null data pointer, and SQLite's blob binding takes a null pointer
    // as NULL, so this case needs care of its own.
    ASSERT_TRUE(insert->run({0, 0.0, "", SQLiteValue::Blob{}, nullptr}).has_value());

    auto query = database.prepare("SELECT i, d, t, b, n, typeof(b) FROM v ORDER BY rowid");
    ASSERT_TRUE(query.has_value());
    ASSERT_TRUE(query->step().value_or(false));
    EXPECT_EQ(query->columnInt64(0), -5'000'000'000);
    EXPECT_EQ(query->columnDouble(1), 2.5);
    EXPECT_EQ(query->columnText(2), "grüße");
    EXPECT_EQ(query->columnBlob(3), bytes);
    EXPECT_TRUE(query->columnIsNull(4));
    // NULL reads as empty text, so only columnIsNull can tell it from a stored empty string.
    EXPECT_EQ(query->columnText(4), "");
    EXPECT_FALSE(query->columnIsNull(3));
    // An empty buffer is a zero-length blob, never NULL.
    ASSERT_TRUE(query->step().value_or(false));
    EXPECT_EQ(query->columnText(5), "blob");
    EXPECT_FALSE(query->columnIsNull(3));
    EXPECT_TRUE(query->columnBlob(3).empty());
    // The end of the rows is a successful step that gives false, not an error.
    auto done = query->step();
    ASSERT_TRUE(done.has_value());
    EXPECT_FALSE(*done);
}

TEST(SQLiteDatabase, RebindingClearsEarlierValuesAndMissingOnesAreNull) {
    SQLiteDatabase database = openMemory();
    ASSERT_TRUE(database.execute("CREATE TABLE p (a, b)").has_value());
    auto insert = database.prepare("INSERT INTO p VALUES (?, ?)");
    ASSERT_TRUE(insert.has_value());
    ASSERT_TRUE(insert->run({1, "first"}).has_value());
    // One value for two placeholders is allowed. The second must be NULL and not the text left
    // over from the run before.
    ASSERT_TRUE(insert->run({2}).has_value());

    auto query = database.prepare("SELECT b FROM p WHERE a = ?");
    ASSERT_TRUE(query.has_value());
    ASSERT_TRUE(query->bind({2}).has_value());
    ASSERT_TRUE(query->step().value_or(false));
    EXPECT_TRUE(query->columnIsNull(0));
}

// run reads the caller's values where they are, without a copy: once it
// returns, the statement holds none of them, though they are gone.
TEST(SQLiteDatabase, ARunLeavesNothingOfItsValuesBound) {
    SQLiteDatabase database = openMemory();
    ASSERT_TRUE(database.execute("CREATE TABLE v (a)").has_value());
    auto insert = database.prepare("INSERT INTO v VALUES (?)");
    ASSERT_TRUE(insert.has_value());
    // The string is a temporary that ends with this statement, so a binding that still pointed to
    // it would read freed memory on the next step.
    ASSERT_TRUE(insert->run({std::string(64, 'x')}).has_value());
    // The fallback true makes an error fail the check as well: only a step that finishes without a
    // row passes.
    EXPECT_FALSE(insert->step().value_or(true));  // runs again with nothing bound
    // One row holds the 64 characters from run, the other the NULL from the bare step.
    EXPECT_EQ(rowCount(database, "v"), 2);
    EXPECT_EQ(singleText(database, "SELECT COUNT(*) FROM v WHERE a IS NULL"), "1");
}

TEST(SQLiteDatabase, RunDiscardsRowsOfAQuery) {
    SQLiteDatabase database = openMemory();
    ASSERT_TRUE(database.execute("CREATE TABLE r (a); INSERT INTO r VALUES (1), (2), (3)").has_value());
    auto query = database.prepare("SELECT a FROM r");
    ASSERT_TRUE(query.has_value());
    // A query is valid for run: its three rows are passed over and success is reported, with no
    // values needed.
    EXPECT_TRUE(query->run({}).has_value());
}

TEST(SQLiteDatabase, ValuesNeverBecomeSQL) {
    SQLiteDatabase database = openMemory();
    ASSERT_TRUE(database.execute("CREATE TABLE s (a TEXT)").has_value());
    auto insert = database.prepare("INSERT INTO s VALUES (?)");
    ASSERT_TRUE(insert.has_value());
    // Joined into the SQL text, this would close the string literal and drop the table. Bound, it
    // is stored and read back character for character.
    const std::string hostile = "x'); DROP TABLE s; --";
    ASSERT_TRUE(insert->run({hostile}).has_value());
    EXPECT_EQ(singleText(database, "SELECT a FROM s"), hostile);
}

TEST(SQLiteTransaction, RollsBackUnlessCommitted) {
    SQLiteDatabase database = openMemory();
    ASSERT_TRUE(database.execute("CREATE TABLE t (a)").has_value());
    {
        auto transaction = SQLiteTransaction::begin(database);
        ASSERT_TRUE(transaction.has_value());
        ASSERT_TRUE(database.execute("INSERT INTO t VALUES (1)").has_value());
    }
    EXPECT_EQ(rowCount(database, "t"), 0);
    {
        auto transaction = SQLiteTransaction::begin(database);
        ASSERT_TRUE(transaction.has_value());
        SQLiteTransaction moved = std::move(*transaction);  // the moved-from owner must not roll back
        ASSERT_TRUE(database.execute("INSERT INTO t VALUES (1)").has_value());
        // After the commit neither the moved-to nor the moved-from object may end the transaction
        // again when the block closes, so the row stays.
        ASSERT_TRUE(moved.commit().has_value());
    }
    EXPECT_EQ(rowCount(database, "t"), 1);
}

// The first transaction has written nothing yet and still blocks the second, so begin itself takes
// the write lock rather than waiting for the first write. The error has kind step because BEGIN
// compiles without trouble and fails only when it runs. The first transaction must stay in scope
// until the second has been tried.
TEST(SQLiteTransaction, BeginFailsWhileAnotherConnectionWrites) {
    TemporaryDirectory folder;
    auto first = SQLiteDatabase::open(folder / "db.sqlite");
    auto second = SQLiteDatabase::open(folder / "db.sqlite");
    ASSERT_TRUE(first.has_value() && second.has_value());
    auto holding = SQLiteTransaction::begin(*first);
    ASSERT_TRUE(holding.has_value());
    auto blocked = SQLiteTransaction::begin(*second);
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error().kind, SQLiteError::Kind::step);
}

}  // namespace
}  // namespace kestrune
