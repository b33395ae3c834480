/*
 * Writes both outcome variants as JSON objects tagged by "type". The two to_json functions share
 * one visitor: Tagged has an overload for each alternative of either variant, though Resolved and
 * Success each occur in just one of them. An alternative added to a variant needs an overload
 * here, or std::visit does not compile.
 */
#include "models/open_results.hpp"

namespace quillmoor::models {

namespace {

using support::json::OrderedJson;
using namespace resolution;

struct Tagged {
    OrderedJson operator()(const Resolved& r) const { return {{"type", "Resolved"}, {"path", r.path}}; }
    OrderedJson operator()(const FileNotFound& r) const { return {{"type", "FileNotFound"}, {"path", r.path}}; }
    OrderedJson operator()(const ArchiveNotFound& r) const {
        return {{"type", "ArchiveNotFound"}, {"archive_path", r.archive_path}};
    }
    OrderedJson operator()(const ExtractionFailed& r) const {
        return {{"type", "ExtractionFailed"}, {"archive_path", r.archive_path}, {"error", r.error}};
    }
    OrderedJson operator()(const Error& r) const { return {{"type", "Error"}, {"message", r.message}}; }
    OrderedJson operator()(const Success&) const { return {{"type", "Success"}}; }
};

} // namespace

void resolution::to_json(OrderedJson& j, const ShareResolveResult& result) { j = std::visit(Tagged{}, result); }
void resolution::to_json(OrderedJson& j, const OpenFileResult& result) { j = std::visit(Tagged{}, result); }

} // namespace quillmoor::models
