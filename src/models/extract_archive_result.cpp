/*
 * Turns an extraction outcome into one JSON object whose "type" names the case. to_json visits the
 * variant and overload resolution picks the matching tagged(), so a new alternative needs its own
 * overload or the visit does not compile.
 */
#include "models/extract_archive_result.hpp"

namespace quillmoor::models {

namespace {

using OrderedJson = support::json::OrderedJson;

OrderedJson tagged(const ExtractArchiveResult::Success& s) {
    return {{"type", "Success"}, {"files_extracted", s.files_extracted}, {"destination_path", s.destination_path}};
}
OrderedJson tagged(const ExtractArchiveResult::ArchiveNotFound& s) {
    return {{"type", "ArchiveNotFound"}, {"archive_path", s.archive_path}};
}
OrderedJson tagged(const ExtractArchiveResult::ExtractionFailed& s) {
    return {{"type", "ExtractionFailed"}, {"error", s.error}};
}
OrderedJson tagged(const ExtractArchiveResult::Error& s) { return {{"type", "Error"}, {"message", s.message}}; }

} // namespace

void to_json(OrderedJson& j, const ExtractArchiveResult& result) {
    j = std::visit([](const auto& outcome) { return tagged(outcome); }, result.outcome);
}

} // namespace quillmoor::models
