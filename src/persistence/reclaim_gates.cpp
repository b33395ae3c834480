/*
 * Turns a database's page statistics into byte figures and uses them to judge whether reclaiming
 * space is worthwhile and whether the disk has room for it. The arithmetic stops at the largest
 * 64-bit value and does not wrap. estimate_compaction reports the figures for a given auto-vacuum
 * mode, while vacuum_gate answers with a reason to skip, or with nothing when a vacuum may go
 * ahead. Two path helpers find the catalogue's folder and escape a folder name for use in SQL
 * text.
 */
#include "persistence/reclaim_gates.hpp"

#include <limits>

namespace quillmoor::persistence::store {

namespace {

constexpr auto U64_MAX = std::numeric_limits<std::uint64_t>::max();

// Cast directly, -1 would become the largest 64-bit value and pass for an enormous size.
std::uint64_t non_negative(std::int64_t value) { return value < 0 ? 0 : static_cast<std::uint64_t>(value); }

// Length of the valid UTF-8 sequence starting at `at`, or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    // Leads 0xC0, 0xC1 and 0xF5 upwards get 0, as do stray continuation bytes: none of them can
    // start a valid sequence.
    std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    unsigned char second = byte(at + 1);
    // These limits on the second byte reject overlong forms (after E0 and F0), surrogates (after
    // ED) and values above U+10FFFF (after F4). ED A0 80 would be U+D800, so it answers 0.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

} // namespace

AutoVacuumMode auto_vacuum_mode_from(std::int64_t pragma_value) {
    if (pragma_value == 1) return AutoVacuumMode::Full;
    if (pragma_value == 2) return AutoVacuumMode::Incremental;
    return AutoVacuumMode::None;
}

nlohmann::ordered_json to_json(const CompactionEstimate& estimate) {
    return {{"reclaimableBytes", estimate.reclaimable_bytes},
            {"liveBytes", estimate.live_bytes},
            {"availableBytes", estimate.available_bytes},
            {"neededBytes", estimate.needed_bytes},
            {"fits", estimate.fits}};
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    // Dividing finds the overflow before it happens; the test for zero guards the division.
    if (a != 0 && b > U64_MAX / a) return U64_MAX;
    return a * b;
}

std::uint64_t reclaimable_bytes(const PageStats& stats) {
    return saturating_mul(non_negative(stats.page_size), non_negative(stats.freelist_count));
}

std::uint64_t live_bytes(const PageStats& stats) {
    // With 100 pages of 4096 bytes, 30 of them free, 70 are in use: 286720 bytes. A free count
    // above the page count gives 0, not a negative number.
    std::int64_t in_use = stats.page_count > stats.freelist_count ? stats.page_count - stats.freelist_count : 0;
    return saturating_mul(non_negative(stats.page_size), non_negative(in_use));
}

std::uint64_t needed_bytes(std::uint64_t live, AutoVacuumMode mode) {
    if (mode == AutoVacuumMode::Incremental) return 0;
    // Multiplying before dividing keeps the added fifth in whole numbers: 1000 live bytes scale to
    // 1200, then the fixed extra is added.
    std::uint64_t scaled = saturating_mul(live, 12) / 10;
    return scaled > U64_MAX - VACUUM_EXTRA_BYTES ? U64_MAX : scaled + VACUUM_EXTRA_BYTES;
}

bool worth_reclaiming(const PageStats& stats) { return reclaimable_bytes(stats) >= RECLAIM_WORTH_BYTES; }

std::optional<ReclaimSkipped> vacuum_gate(std::uint64_t live, std::uint64_t available, ReclaimTrigger trigger) {
    // The cap binds automatic runs only; other triggers go straight to the disk check. The zeros
    // stand because no space was compared.
    if (trigger == ReclaimTrigger::Automatic && live > AUTOMATIC_VACUUM_LIVE_CAP)
        return ReclaimSkipped{ReclaimSkip::LiveDataTooLarge, 0, 0};
    std::uint64_t needed = needed_bytes(live, AutoVacuumMode::None);
    if (available < needed) return ReclaimSkipped{ReclaimSkip::InsufficientDisk, needed, available};
    return std::nullopt;
}

CompactionEstimate estimate_compaction(const PageStats& stats, std::uint64_t available, AutoVacuumMode mode) {
    CompactionEstimate estimate{reclaimable_bytes(stats), live_bytes(stats), available, 0, false};
    estimate.needed_bytes = needed_bytes(estimate.live_bytes, mode);
    estimate.fits = available >= estimate.needed_bytes;
    return estimate;
}

std::filesystem::path catalogue_folder(const std::filesystem::path& catalogue) {
    auto folder = catalogue.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

std::string temp_store_directory_literal(const std::filesystem::path& folder) {
    const std::string& raw = folder.native();
    std::string text;
    for (std::size_t at = 0; at < raw.size();) {
        std::size_t length = utf8_sequence_length(raw, at);
        // One bad byte becomes U+FFFD and reading resumes at the next byte, so 61 FF 62 keeps both
        // letters.
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            ++at;
        } else if (raw[at] == '\'') {
            // A quote is doubled for an SQL string literal; the enclosing quotes are not part of
            // the result.
            text += "''";
            ++at;
        } else {
            text.append(raw, at, length);
            at += length;
        }
    }
    return text;
}

} // namespace quillmoor::persistence::store
