// g++ instruments code with -fsanitize-coverage=trace-pc, a call per edge,
// which libFuzzer's engine no longer reads. This turns those calls into the
// 8-bit counters it does read: each calling address lands in one slot. The
// engine's own __sanitizer_cov_trace_pc, which only reports that it is
// unsupported, is overridden at link time (--allow-multiple-definition).

#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);

namespace {

constexpr std::size_t SLOTS = std::size_t{1} << 18;
std::uint8_t g_counters[SLOTS];

struct CountersRegistered {
    CountersRegistered() { __sanitizer_cov_8bit_counters_init(g_counters, g_counters + SLOTS); }
} g_registered;

} // namespace

extern "C" __attribute__((no_sanitize_coverage, no_sanitize_address, no_sanitize_undefined)) void
__sanitizer_cov_trace_pc() {
    auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    ++g_counters[(pc ^ (pc >> 18)) & (SLOTS - 1)];
}
