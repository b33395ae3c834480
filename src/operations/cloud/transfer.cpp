#include "operations/cloud/transfer.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "operations/cloud/names.hpp"
#include "operations/local/file_transfer.hpp"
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
                                                 std::string file_name, std::string dest_path, CloudProvider provider,
                                                 std::optional<std::uint64_t> listed_size, std::stop_token cancel) {
    // Named here, before anything is fetched: the file system's refusal
    // would name the private download it was to be renamed from.
    auto local_name = std::filesystem::path(dest_path).filename().string();
    if (local_name.size() > LONGEST_LOCAL_NAME)
        co_return std::unexpected(fmt::format("Failed to save '{}': the name is longer than the {} bytes a local file "
                                              "name may hold",
                                              local_name, LONGEST_LOCAL_NAME));
    CO_TRY_ASSIGN(auto drive, co_await open_drive(runtime, std::move(account_id), provider));
    auto temp = co_await drive->download(std::move(item), std::move(file_name), listed_size, std::move(cancel));
    if (!temp) co_return std::unexpected("Failed to download cloud file: " + temp.error().display());
    // Renamed into place, or copied beside the target and renamed over it,
    // so an existing file is replaced only by a complete one.
    auto place = [from = *temp, to = dest_path]() -> Outcome<void> {
        // The download is private; the placed file gets the mode of any new file.
        if (auto mode = platform::sys::set_file_mode(from, platform::sys::new_file_mode()); !mode) {
            (void)platform::sys::remove_file(from);
            return std::unexpected("Failed to save file to destination: " + mode.error().message);
        }
        auto moved = local::move_file(from, to, local::ExistingTarget::Replace);
        (void)platform::sys::remove_file(from);
        if (!moved) return std::unexpected("Failed to save file to destination: " + moved.error().message);
        return {};
    };
    co_return co_await runtime.run_blocking(std::move(place));
}

} // namespace quillmoor::operations::cloud
