#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "persistence/db/connection.hpp"
#include "support/error.hpp"

namespace quillmoor::testing {

// A temp catalogue (foreign keys on, default labels seeded) with helpers to
// add sources and files, keeping every source's file_count exact.
class TagCatalogue {
public:
    persistence::store::Database& db() { return m_cat.db(); }

    std::int64_t add_source(std::string_view name = "src");
    std::int64_t add_file(std::int64_t source_id, std::string_view path);
    // Deletes every file row of the source, as a re-index does first.
    void delete_files(std::int64_t source_id);
    // One integer from the writer, for checks that must see the latest write.
    std::int64_t count(std::string_view sql);
    // The file counts still match their rows.
    void expect_counts_hold();

private:
    TempCatalogue m_cat;
};

// Counts the statements run on one connection whose SQL contains `needle`,
// while it lives.
class StatementCounter {
public:
    StatementCounter(persistence::Connection& conn, std::string needle);
    ~StatementCounter();
    StatementCounter(const StatementCounter&) = delete;
    StatementCounter& operator=(const StatementCounter&) = delete;
    int count() const { return m_count; }

private:
    static int on_trace(unsigned type, void* self, void* stmt, void* sql);
    persistence::Connection& m_conn;
    std::string m_needle;
    int m_count = 0;
};

} // namespace quillmoor::testing
