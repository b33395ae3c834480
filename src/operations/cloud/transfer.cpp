#include "operations/cloud/transfer.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "operations/cloud/names.hpp"
#include "operations/local/partial_file.hpp"
#include "platform/sys.hpp"
#include "platform/sys_files.hpp"
#include "support/runtime.hpp"

namespace quillmoor::operations::cloud {

namespace {

std::string upload_failure(const quillmoor::cloud::types::CloudError& error) {
    return "Failed to upload file to cloud: " + error.display();
}

} // namespace

asio::awaitable<Outcome<CloudUploadResult>> upload_to_cloud(support::Runtime& runtime, std::string local_path,
                                                            std::string account_id, ItemRef folder,
                                                            std::string file_name, CloudProvider provider,
                                                            bool keep_existing, std::stop_token cancel) {
    CO_TRY_ASSIGN(auto drive, co_await open_drive(runtime, std::move(account_id), provider));
    auto uploaded = co_await drive->upload(std::move(folder), std::move(file_name), std::move(local_path),
                                           keep_existing, std::move(cancel));
    if (!uploaded) co_return std::unexpected(upload_failure(uploaded.error()));
    co_return *std::move(uploaded);
}

std::optional<std::uint64_t> listed_size(std::optional<std::int64_t> catalogued) {
    if (!catalogued || *catalogued <= 0) return std::nullopt;
    return static_cast<std::uint64_t>(*catalogued);
}

asio::awaitable<Outcome<void>> download_to_local(support::Runtime& runtime, std::string account_id, ItemRef item,
                                                 std::string dest_path, CloudProvider provider,
                                                 std::optional<std::uint64_t> listed_size, std::stop_token cancel) {
    // Named here, before anything is fetched: the file system's refusal
    // would name the partial download it was to be renamed from.
    auto local_name = std::filesystem::path(dest_path).filename().string();
    if (local_name.size() > LONGEST_LOCAL_NAME)
        co_return std::unexpected(fmt::format("Failed to save '{}': the name is longer than the {} bytes a local file "
                                              "name may hold",
                                              local_name, LONGEST_LOCAL_NAME));
    CO_TRY_ASSIGN(auto drive, co_await open_drive(runtime, std::move(account_id), provider));
    // Written beside the target and renamed over it once whole: one write of
    // the bytes whatever file system the destination is on, and an existing
    // file is replaced only by a complete one. The partial file goes on any
    // failure, a cancel included.
    local::PartialFile partial(dest_path);
    auto fetching = drive->download(std::move(item), quillmoor::cloud::DownloadPlace::at(partial.path()), listed_size,
                                    std::move(cancel));
    auto fetched = co_await std::move(fetching);
    if (!fetched) co_return std::unexpected("Failed to download cloud file: " + fetched.error().display());
    auto place = [&partial]() -> Outcome<void> {
        // The download is private; the placed file gets the mode of any new file.
        if (auto mode = platform::sys::set_file_mode(partial.path(), platform::sys::new_file_mode()); !mode)
            return std::unexpected("Failed to save file to destination: " + mode.error().message);
        if (auto placed = partial.place(local::ExistingTarget::Replace); !placed)
            return std::unexpected("Failed to save file to destination: " + placed.error().message);
        return {};
    };
    co_return co_await runtime.run_blocking(std::move(place));
}

} // namespace quillmoor::operations::cloud
