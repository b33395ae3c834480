#pragma once

// Our temporary upload objects on a share: a verified upload writes its bytes
// to "{target}.quillmoor-tmp" first. One left by an upload that a lost
// server, a failure or a killed process cut short is ours to remove, and a
// synchronisation that meets one removes it, unless an upload of this
// process is writing it right now.

#include <cstdint>
#include <string>
#include <string_view>

namespace quillmoor::network::connector {

inline constexpr std::string_view UPLOAD_TEMP_SUFFIX = ".quillmoor-tmp";

// Whether a share path is one of our temporary upload names.
bool is_upload_temp_name(std::string_view path);

// Marks a temporary upload object of a source as being written for as long
// as the guard lives.
class UploadInFlight {
public:
    UploadInFlight(std::int64_t source_id, std::string path);
    ~UploadInFlight();
    UploadInFlight(const UploadInFlight&) = delete;
    UploadInFlight& operator=(const UploadInFlight&) = delete;

private:
    std::int64_t m_source_id;
    std::string m_path;
};

// Whether an upload of this process is writing that temporary object now.
bool upload_in_flight(std::int64_t source_id, std::string_view path);

} // namespace quillmoor::network::connector
