// SPDX-License-Identifier: GPL-3.0-or-later
// One prepared SQLite statement of a journal connection; a failure throws the connection's
// JournalError.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

#include "trainer/journal/JournalDatabase.h"

// Owns a prepared statement from its compilation to its finalizing: bind the parameters, step
// through the rows, read the columns of the current row. Parameters are numbered from 1, columns
// from 0. Failures to prepare, bind or step go to the connection's Fail, which has to throw, as
// Step has no value to return after it. Only a reference to the connection is held, so it must
// outlive the statement.
class Statement final {
  public:
    Statement(JournalDatabase& db, const std::string& sql) : db_{db} {
        const int rc = sqlite3_prepare_v2(db.Handle(), sql.c_str(), static_cast<int>(sql.size()),
                                          &stmt_, nullptr);
        // The destructor does not run when a constructor throws, but SQLite leaves the handle null
        // after a failed prepare, so nothing leaks.
        if (rc != SQLITE_OK) db_.Fail(sqlite3_extended_errcode(db.Handle()), {});
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int i, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so `v` may be a temporary.
        return Check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    }
    Statement& Bind(int i, int64_t v) { return Check(sqlite3_bind_int64(stmt_, i, v)); }
    Statement& Bind(int i, int v) { return Check(sqlite3_bind_int(stmt_, i, v)); }
    Statement& Bind(int i, std::optional<int> v) {
        return v ? Bind(i, *v) : Check(sqlite3_bind_null(stmt_, i));
    }
    Statement& Bind(int i, std::optional<double> v) {
        return Check(v ? sqlite3_bind_double(stmt_, i, *v) : sqlite3_bind_null(stmt_, i));
    }

    // True while a row is there.
    bool Step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        db_.Fail(sqlite3_extended_errcode(db_.Handle()), {});
    }
    void Run() {
        while (Step()) {
        }
    }
    // Needed before binding again, since SQLite refuses to bind to a statement that has been
    // stepped and not reset. Parameters not bound again are then NULL.
    void Reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

    bool Null(int c) { return sqlite3_column_type(stmt_, c) == SQLITE_NULL; }
    // A NULL column reads as 0 here; use OptionalInt where the difference matters.
    int Int(int c) { return sqlite3_column_int(stmt_, c); }
    int64_t Int64(int c) { return sqlite3_column_int64(stmt_, c); }
    double Double(int c) { return sqlite3_column_double(stmt_, c); }
    std::optional<int> OptionalInt(int c) { return Null(c) ? std::nullopt : std::optional<int>{Int(c)}; }
    std::optional<double> OptionalDouble(int c) {
        return Null(c) ? std::nullopt : std::optional<double>{Double(c)};
    }
    std::string Text(int c) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
        // The size is asked for after the text, because fetching the text may convert the value
        // and change its length. NULL becomes an empty string.
        return text ? std::string{text, static_cast<size_t>(sqlite3_column_bytes(stmt_, c))}
                    : std::string{};
    }

  private:
    Statement& Check(int rc) {
        if (rc != SQLITE_OK) db_.Fail(rc, {});
        return *this;
    }

    JournalDatabase& db_;
    sqlite3_stmt* stmt_ = nullptr;
};
