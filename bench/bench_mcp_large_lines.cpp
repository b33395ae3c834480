// Resident memory of the process across MCP messages of about 10 MB, each read,
// answered and released in turn over one loopback connection: a message
// whose parameters hold a tree of many small values, and one holding a single
// long text. Reports the resident size before the first message, after the
// first and after the last; the last should stay near the first (before
// large messages were released, 16 lines of one text grew 130 to 478 MB).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "helpers/catalogue.hpp"
#include "mcp/server/endpoint.hpp"
#include "mcp/server/server_state.hpp"
#include "platform/private_temp.hpp"
#include "platform/sys_private_files.hpp"
#include "support/runtime.hpp"

namespace {

using namespace quillmoor;

constexpr int MESSAGES = 16;
constexpr std::size_t MESSAGE_BYTES = 10 * 1024 * 1024;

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
        for (std::size_t sent = 0; sent < line.size();) {
            auto n = ::send(m_fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) std::abort();
            sent += static_cast<std::size_t>(n);
        }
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

double resident_mb() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A tools/call of a tool without inputs whose arguments carry `padding`.
std::string call_line(int id, const std::string& padding) {
    return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"index_overview",)"
                       R"("arguments":{{"padding":{}}}}}}})"
                       "\n",
                       id, padding);
}

std::string many_small_values() {
    std::string text = "[";
    while (text.size() < MESSAGE_BYTES) text += R"({"k":"v","n":[1,2,3]},)";
    text.back() = ']';
    return text;
}

std::string one_long_text() { return "\"" + std::string(MESSAGE_BYTES, 'x') + "\""; }

void large_lines(benchmark::State& state, const std::string& padding) {
    testing::TempCatalogue catalogue;
    unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    support::Runtime runtime(threads, threads);
    auto data = platform::private_temp_dir().value() / fmt::format("qmbench-mcp-lines-{}", ::getpid());
    std::filesystem::create_directories(data);
    mcp::server::McpServerState server;
    if (!support::block_on(runtime, server.start(data, {catalogue.db(), &runtime, "bench"}))) std::abort();
    auto text = platform::sys::read_whole_file((data / "mcp-endpoint.json").string()).value();
    auto info = mcp::server::parse_endpoint_info(text).value();
    for (auto _ : state) {
        LineClient client(info.port);
        client.exchange(info.token + "\n" +
                        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})"
                        "\n");
        client.exchange(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                        "\n"
                        R"({"jsonrpc":"2.0","id":0,"method":"ping"})"
                        "\n");
        state.counters["rss_before_mb"] = resident_mb();
        for (int i = 0; i < MESSAGES; ++i) {
            auto reply = client.exchange(call_line(i + 2, padding));
            if (reply.find("\"result\"") == std::string::npos) std::abort();
            // A session's reads and answers share one strand: once the ping
            // is answered, the call before it has let go of what it held.
            client.exchange(R"({"jsonrpc":"2.0","id":0,"method":"ping"})"
                            "\n");
            if (i == 0) state.counters["rss_after_first_mb"] = resident_mb();
        }
        state.counters["rss_after_last_mb"] = resident_mb();
    }
    support::block_on(runtime, server.stop());
    std::filesystem::remove_all(data);
}

void BM_McpLargeLinesOfManyValues(benchmark::State& state) { large_lines(state, many_small_values()); }
BENCHMARK(BM_McpLargeLinesOfManyValues)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_McpLargeLinesOfOneText(benchmark::State& state) { large_lines(state, one_long_text()); }
BENCHMARK(BM_McpLargeLinesOfOneText)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
