#pragma once

// A catalogue shaped the way the program leaves it after it has indexed
// and synchronised for a while, for tests that read query plans: a local
// source with hidden files, a cloud account and a share written through the
// change-batch writer (remote ids), tags, the indexes the deferred
// migrations build, and the statistics in one of the states a user's
// catalogue can be in.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/catalogue.hpp"

namespace quillmoor::testing {

// Which statistics the planner has: none (a new catalogue), what the
// periodic maintenance pass writes (analysis_limit 400 + optimize), or a
// full ANALYZE.
enum class Statistics { None, Optimize, Full };

std::string_view statistics_name(Statistics statistics);

struct BuiltSources {
    std::int64_t local = 0;
    std::int64_t cloud = 0;
    std::int64_t share = 0;
};

// A TempCatalogue filled as described above; `rows` is the local source's
// size (the cloud account holds half as many rows, the share a quarter).
class BuiltCatalogue {
public:
    explicit BuiltCatalogue(std::int64_t rows = 6000);
    persistence::store::Database& db() { return m_catalogue.db(); }
    const BuiltSources& sources() const { return m_sources; }

    // Drops whatever statistics exist and writes those of `statistics`.
    void set_statistics(Statistics statistics);

    // The steps of EXPLAIN QUERY PLAN for `sql`, one per line, run on the writer.
    std::string plan(std::string_view sql);

    // The distinct statements (as prepared, with their "?") that `work`
    // ran to completion on any connection of this catalogue, in the order
    // first seen; statements inside triggers are not listed.
    std::vector<std::string> statements_run_by(const std::function<void()>& work);

private:
    // Declared first: every connection the catalogue opens is traced.
    struct Traced {
        Traced();
    } m_traced;
    TempCatalogue m_catalogue;
    BuiltSources m_sources;
};

} // namespace quillmoor::testing
