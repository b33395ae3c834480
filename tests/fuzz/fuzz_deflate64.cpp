// Inflates arbitrary Deflate64 streams, handed over in pieces whose size the
// first byte picks: no crash, never more than the output bound, and the same
// bytes and verdict as when the whole stream comes at once.

#include <span>
#include <vector>

#include "archives/deflate64.hpp"
#include "fuzz_support.hpp"

using namespace quillmoor;
using fuzzing::require;

namespace {

constexpr std::uint64_t MAX_OUTPUT = 1 << 20;

struct Inflated {
    bool ok = false;
    std::vector<std::byte> bytes;
};

Inflated inflate_in_pieces(std::span<const std::byte> input, std::size_t piece) {
    std::size_t at = 0;
    Inflated out;
    archives::CompressedSource source = [&]() -> archives::ArchiveResult<std::span<const std::byte>> {
        auto next = input.subspan(at, std::min(piece, input.size() - at));
        at += next.size();
        return next;
    };
    archives::InflatedSink sink = [&](std::span<const std::byte> block) -> archives::ArchiveResult<void> {
        out.bytes.insert(out.bytes.end(), block.begin(), block.end());
        return {};
    };
    auto produced = archives::inflate_deflate64(source, sink, MAX_OUTPUT);
    out.ok = produced.has_value();
    if (produced) require(*produced == out.bytes.size() && *produced <= MAX_OUTPUT);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [choice, rest] = fuzzing::split_variant(data, size);
    std::span<const std::byte> input(reinterpret_cast<const std::byte*>(rest.data()), rest.size());
    auto whole = inflate_in_pieces(input, input.size() + 1);
    auto pieces = inflate_in_pieces(input, choice % 61 + 1);
    require(whole.ok == pieces.ok);
    if (whole.ok) require(whole.bytes == pieces.bytes);
    return 0;
}
