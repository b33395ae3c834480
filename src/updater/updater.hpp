#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "updater/manifest.hpp"
#include "updater/settings.hpp"

namespace quillmoor::updater {

// "Updater does not have any endpoints set." and the like: the settings
// cannot make an updater.
std::expected<void, std::string> check_settings(const UpdaterSettings& settings);

// The endpoint with its placeholders filled in for this build.
std::string request_url(const UpdaterSettings& settings);

// Whether `url` may be fetched: https, or plain http to 127.0.0.1 when allowed.
bool allowed_url(const UpdaterSettings& settings, std::string_view url);

// Asks the service; nothing when it offers nothing newer than the running version.
asio::awaitable<std::expected<std::optional<UpdateManifest>, std::string>> check(UpdaterSettings settings);

// Called for each piece of the package: bytes so far and the announced size.
using ChunkProgress = std::function<void(std::uint64_t downloaded, std::optional<std::uint64_t> total)>;

// Fetches the whole package into memory, at most the settings' cap.
asio::awaitable<std::expected<std::string, std::string>> download(UpdaterSettings settings, std::string url,
                                                                  ChunkProgress progress);

// Checks the package against the configured key and the offered version
// before anything of it is unpacked.
std::expected<void, std::string> verify_package(const UpdaterSettings& settings, const UpdateManifest& release,
                                                std::string_view package);

} // namespace quillmoor::updater
