// The MCP "search" tool (files mode, 500 records by name) on a catalogue of a
// million rows, called by 8 clients at once over loopback connections,
// beside the same read run directly on the same catalogue by 8 threads (with
// the connections' kept statements, and prepared afresh per call as before),
// and that read alone beside the full sort the tool's statement once was.
// The concurrent ones report the p50 and p95 latency of one call in
// milliseconds; the MCP one also the mean time a call holds its read-gate
// permit, and the breakdown what each stage of one call costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "mcp/server/endpoint.hpp"
#include "mcp/server/jsonrpc.hpp"
#include "mcp/server/server_state.hpp"
#include "mcp/tools/enrich.hpp"
#include "mcp/tools/read_gate.hpp"
#include "mcp/tools/records_text.hpp"
#include "mcp/tools/tool_outcome.hpp"
#include "million_catalogue.hpp"
#include "persistence/files/row.hpp"
#include "persistence/labels/color_labels.hpp"
#include "persistence/schema/schema.hpp"
#include "persistence/scopes/filter.hpp"
#include "persistence/scopes/filtered_reads.hpp"
#include "persistence/tags/tags.hpp"
#include "platform/private_temp.hpp"
#include "platform/sys_private_files.hpp"
#include "support/runtime.hpp"

namespace {

using namespace quillmoor;
using Clock = std::chrono::steady_clock;

constexpr int CLIENTS = 8;
constexpr int CALLS_PER_CLIENT = 4;

// A blocking client that sends one line and waits for one line back.
class LineClient {
public:
    explicit LineClient(std::uint16_t port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    }
    ~LineClient() { ::close(m_fd); }
    std::string exchange(const std::string& line) {
        if (!line.empty() && ::send(m_fd, line.data(), line.size(), MSG_NOSIGNAL) != (ssize_t)line.size()) std::abort();
        for (;;) {
            if (auto nl = m_buffer.find('\n'); nl != std::string::npos) {
                auto out = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return out;
            }
            char chunk[1 << 16];
            auto n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0) std::abort();
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int m_fd = -1;
    std::string m_buffer;
};

double percentile(std::vector<double> values, double p) {
    std::ranges::sort(values);
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

void report(benchmark::State& state, const std::vector<double>& latencies_ms) {
    state.counters["p50_ms"] = percentile(latencies_ms, 0.50);
    state.counters["p95_ms"] = percentile(latencies_ms, 0.95);
}

// Every latency of one round, and how long the round took from the moment
// all clients were ready.
struct Round {
    std::vector<double> latencies_ms;
    double span_ms = 0;
};

// Runs `call` CALLS_PER_CLIENT times on each of CLIENTS threads, all starting
// together once each has made its context.
template <class Setup, class Call> Round concurrent_latencies(Setup setup, Call call) {
    std::mutex mutex;
    Round round;
    std::latch ready(CLIENTS + 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < CLIENTS; ++i)
        threads.emplace_back([&] {
            auto context = setup();
            std::vector<double> mine;
            ready.arrive_and_wait();
            for (int n = 0; n < CALLS_PER_CLIENT; ++n) {
                auto start = Clock::now();
                call(context);
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
            std::lock_guard lock(mutex);
            round.latencies_ms.insert(round.latencies_ms.end(), mine.begin(), mine.end());
        });
    ready.arrive_and_wait();
    auto start = Clock::now();
    for (auto& t : threads) t.join();
    round.span_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return round;
}

const std::string SEARCH_CALL =
    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"search","arguments":{"limit":500}}})"
    "\n";

void BM_McpSearchFiles500(benchmark::State& state) {
    auto& db = bench::million_file_catalogue();
    support::Runtime runtime(4, 4);
    auto data = platform::private_temp_dir().value() / "qmbench-mcp";
    std::filesystem::create_directories(data);
    mcp::server::McpServerState server;
    if (!support::block_on(runtime, server.start(data, {db, &runtime, "bench"}))) std::abort();
    auto text = platform::sys::read_whole_file((data / "mcp-endpoint.json").string()).value();
    auto info = mcp::server::parse_endpoint_info(text).value();
    for (auto _ : state) {
        auto round = concurrent_latencies(
            [&] {
                auto client = std::make_unique<LineClient>(info.port);
                client->exchange(
                    info.token + "\n" +
                    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})"
                    "\n");
                client->exchange(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                                 "\n" +
                                 std::string(R"({"jsonrpc":"2.0","id":0,"method":"ping"})") + "\n");
                return client;
            },
            [](std::unique_ptr<LineClient>& client) {
                auto reply = client->exchange(SEARCH_CALL);
                benchmark::DoNotOptimize(reply);
            });
        report(state, round.latencies_ms);
        // The gate is never idle while all clients call, so its permits turn
        // over once per hold: the mean time a call holds its permit.
        state.counters["gate_hold_ms"] =
            round.span_ms * mcp::tools::DB_GATE_PERMITS / static_cast<double>(round.latencies_ms.size());
    }
    support::block_on(runtime, server.stop());
    std::filesystem::remove_all(data);
}
BENCHMARK(BM_McpSearchFiles500)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The read the tool makes, with the conditions it builds, on 8 threads.
void BM_DirectSqlFiles500(benchmark::State& state) {
    auto& db = bench::million_file_catalogue();
    auto where = persistence::scopes::build_where_conditions({}, false).value();
    for (auto _ : state) {
        auto round =
            concurrent_latencies([] { return 0; },
                                 [&](int&) {
                                     auto rows = db.with_connection([&](persistence::Connection& c) {
                                         return persistence::scopes::read_filtered_files(
                                             c, where, 500, 0, models::SortColumn::Name, models::SortDirection::Asc);
                                     });
                                     if (!rows || rows->size() != 500) std::abort();
                                 });
        report(state, round.latencies_ms);
    }
}
BENCHMARK(BM_DirectSqlFiles500)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same read with every statement prepared afresh on each call, as the
// catalogue ran it before its connections kept their statements: the
// reference the MCP figure was first measured against.
void BM_DirectSqlFiles500PreparedPerCall(benchmark::State& state) {
    auto& db = bench::million_file_catalogue();
    auto where = persistence::scopes::build_where_conditions({}, false).value();
    auto read = [&](persistence::Connection& c) -> std::expected<std::size_t, std::string> {
        if (!persistence::has_files_source_top_name_index(c)) std::abort();
        auto sources = c.prepare("SELECT id FROM sources ORDER BY id").value();
        std::vector<std::int64_t> ids;
        while (sources.step().value()) ids.push_back(sources.get<std::int64_t>(0).value());
        auto page = persistence::scopes::filter_query_merged_by_source(where, ids, 500, 0, models::SortDirection::Asc);
        auto stmt = c.prepare(page.sql).value();
        if (!stmt.bind_values(page.params)) std::abort();
        auto rows = stmt.collect(
            [](const persistence::Statement& row) { return persistence::files::indexed_file_from_row(row); });
        return rows.value().size();
    };
    for (auto _ : state) {
        auto round = concurrent_latencies([] { return 0; },
                                          [&](int&) {
                                              auto rows = db.with_connection(read);
                                              if (!rows || *rows != 500) std::abort();
                                          });
        report(state, round.latencies_ms);
    }
}
BENCHMARK(BM_DirectSqlFiles500PreparedPerCall)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The statement alone, one caller: the tool's read (one walk of the
// source-and-name index per source) beside the single statement that sorts
// every row, as the tool ran it before.
void BM_SearchStatement500(benchmark::State& state) {
    auto& db = bench::million_file_catalogue();
    auto where = persistence::scopes::build_where_conditions({}, false).value();
    for (auto _ : state) {
        auto rows = db.with_connection([&](persistence::Connection& c) {
            return persistence::scopes::read_filtered_files(c, where, 500, 0, models::SortColumn::Name,
                                                            models::SortDirection::Asc);
        });
        if (!rows || rows->size() != 500) std::abort();
    }
}
BENCHMARK(BM_SearchStatement500)->Unit(benchmark::kMillisecond);

void BM_SearchStatement500FullSort(benchmark::State& state) {
    auto& db = bench::million_file_catalogue();
    auto statement =
        persistence::scopes::build_filter_query({}, 500, 0, models::SortColumn::Name, models::SortDirection::Asc, false)
            .value();
    for (auto _ : state) {
        auto rows = db.with_connection(
            [&](persistence::Connection& c) { return persistence::scopes::read_filtered_files(c, statement); });
        if (!rows || rows->size() != 500) std::abort();
    }
}
BENCHMARK(BM_SearchStatement500FullSort)->Unit(benchmark::kMillisecond);

// What a call does while it holds its read-gate permit, one caller: the
// page's rows written into the answer's text as they are read, the tags and
// labels of the page, and the finished text.
std::expected<std::string, std::string> page_answer(persistence::Connection& c,
                                                    const persistence::scopes::FilterConditions& where) {
    mcp::tools::PageText page(500);
    auto read = persistence::scopes::for_each_filtered_file(c, where, 500, 0, models::SortColumn::Name,
                                                            models::SortDirection::Asc,
                                                            [&](const persistence::files::IndexedFileView& f) {
                                                                page.add_file(f);
                                                                return persistence::DbResult<void>{};
                                                            });
    if (!read) return std::unexpected(read.error().display());
    auto tags = persistence::tags::get_file_tags(c, page.ids());
    auto labels = persistence::color_labels::get_file_color_labels(c, page.ids());
    if (!tags || !labels) return std::unexpected(std::string("lookup failed"));
    auto text = page.finish(*tags, *labels);
    if (!text) return std::unexpected(std::string("not UTF-8"));
    return std::move(*text);
}

void BM_SearchBehindTheGate500(benchmark::State& state) {
    auto& db = bench::million_file_catalogue();
    auto where = persistence::scopes::build_where_conditions({}, false).value();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto answer = db.with_connection([&](persistence::Connection& c) { return page_answer(c, where); });
        if (!answer) std::abort();
        bytes = answer->size();
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SearchBehindTheGate500)->Unit(benchmark::kMillisecond);

// Where a call's time goes, one stage after another on one caller, each
// counter the mean microseconds of its stage: the pool checkout; inside the
// permit the page statement's steps alone, the page's rows written into the
// text as they are read (plan and steps included), the tags and labels of the
// page, the finished text; after the permit, the reply line.
void BM_SearchHoldBreakdown500(benchmark::State& state) {
    auto& db = bench::million_file_catalogue();
    auto where = persistence::scopes::build_where_conditions({}, false).value();
    using Micros = std::chrono::duration<double, std::micro>;
    std::vector<const char*> names = {"checkout_us", "steps_us", "rows_us", "lookups_us", "finish_us", "envelope_us"};
    std::vector<double> totals(names.size(), 0.0);
    auto timed = [&](std::size_t stage, auto&& work) {
        auto start = Clock::now();
        auto value = work();
        totals[stage] += Micros(Clock::now() - start).count();
        return value;
    };
    auto statement = persistence::scopes::filter_query_merged_by_source(where, {1}, 500, 0, models::SortDirection::Asc);
    for (auto _ : state) {
        timed(0, [&] {
            return db.with_connection([](persistence::Connection&) -> std::expected<int, std::string> { return 0; });
        });
        auto done = db.with_connection([&](persistence::Connection& c) -> std::expected<bool, std::string> {
            timed(1, [&] {
                auto stmt = c.prepare_cached(statement.sql).value();
                if (!stmt->bind_values(statement.params)) std::abort();
                while (stmt->step().value()) {}
                return 0;
            });
            mcp::tools::PageText page(500);
            timed(2, [&] {
                return persistence::scopes::for_each_filtered_file(c, where, 500, 0, models::SortColumn::Name,
                                                                   models::SortDirection::Asc,
                                                                   [&](const persistence::files::IndexedFileView& f) {
                                                                       page.add_file(f);
                                                                       return persistence::DbResult<void>{};
                                                                   });
            });
            auto tags = timed(3, [&] { return persistence::tags::get_file_tags(c, page.ids()); });
            auto labels = timed(3, [&] { return persistence::color_labels::get_file_color_labels(c, page.ids()); });
            auto text = timed(4, [&] { return page.finish(tags.value(), labels.value()); });
            mcp::tools::ToolOutcome outcome{mcp::tools::ToolOutcome::Kind::Success, text.value(), 0};
            auto line = timed(5, [&] { return mcp::jsonrpc::result_line(mcp::jsonrpc::RequestId{"2"}, outcome); });
            return line.size() > outcome.text.size();
        });
        if (!done || !*done) std::abort();
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        state.counters[names[i]] = totals[i] / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SearchHoldBreakdown500)->Unit(benchmark::kMillisecond);

} // namespace
