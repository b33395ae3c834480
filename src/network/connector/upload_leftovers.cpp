/*
 * Answers whether a temporary upload object is being written now, from a process-wide count per
 * source and path. Each guard adds one when made and takes it away when destroyed; the query reads
 * the same map under the same mutex.
 */
#include "network/connector/upload_leftovers.hpp"

#include <map>
#include <mutex>
#include <utility>

namespace quillmoor::network::connector {

namespace {

// A count per (source, path): two uploads of one target may overlap.
struct InFlightUploads {
    std::mutex mutex;
    std::map<std::pair<std::int64_t, std::string>, int, std::less<>> writers;
};

InFlightUploads& in_flight_uploads() {
    static InFlightUploads uploads;
    return uploads;
}

} // namespace

bool is_upload_temp_name(std::string_view path) {
    // The strict comparison refuses a path that is nothing but the suffix.
    return path.size() > UPLOAD_TEMP_SUFFIX.size() && path.ends_with(UPLOAD_TEMP_SUFFIX);
}

UploadInFlight::UploadInFlight(std::int64_t source_id, std::string path)
    : m_source_id(source_id), m_path(std::move(path)) {
    auto& uploads = in_flight_uploads();
    std::lock_guard guard(uploads.mutex);
    ++uploads.writers[{m_source_id, m_path}];
}

UploadInFlight::~UploadInFlight() {
    auto& uploads = in_flight_uploads();
    std::lock_guard guard(uploads.mutex);
    auto found = uploads.writers.find(std::pair{m_source_id, m_path});
    // Two overlapping guards count 2, 1, 0. The entry goes only at 0, so its mere presence answers
    // upload_in_flight.
    if (found != uploads.writers.end() && --found->second == 0) uploads.writers.erase(found);
}

bool upload_in_flight(std::int64_t source_id, std::string_view path) {
    auto& uploads = in_flight_uploads();
    std::lock_guard guard(uploads.mutex);
    return uploads.writers.contains(std::pair{source_id, std::string(path)});
}

} // namespace quillmoor::network::connector
