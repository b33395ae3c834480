#pragma once

// The drive of one cloud account, for the transfers of this folder: the
// accounts' own refresh-and-store rule, with the failure text every caller
// passes on, and the words a failed drive call is reported in.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "cloud/drive/drive.hpp"
#include "models/source.hpp"
#include "operations/types/destination.hpp"

namespace quillmoor::support {
class Runtime;
}

namespace quillmoor::operations::cloud {

namespace drive = quillmoor::cloud::drive;
using drive::ItemRef;
using models::source::CloudProvider;
template <class T> using Outcome = std::expected<T, std::string>;

asio::awaitable<Outcome<std::unique_ptr<drive::Drive>>> open_drive(support::Runtime& runtime, std::string account_id,
                                                                   CloudProvider provider);

// The folder a copy or move into a drive names.
ItemRef folder_of(const types::Destination::Cloud& destination);

// The item named by the one text its provider addresses it by (what the
// interface holds as a drive folder's id).
ItemRef ref_of_address(CloudProvider provider, std::string address);

// What a failed call is called, by the step it stopped at; a step without
// words of its own takes the call's.
struct FailureWords {
    std::string_view call;
    std::string_view resolve = {};
    std::string_view next_page = {};
    std::string_view listing = {};
};

// "{words}: {cause}".
std::string failure_text(const drive::Failure& failure, const FailureWords& words);

} // namespace quillmoor::operations::cloud
