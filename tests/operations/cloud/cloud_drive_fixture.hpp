#pragma once

// One Dropbox and one OneDrive account on the loopback cloud fake, their
// tokens in the real test keyring, and the helpers the transfer tests share.

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "cloud/cloud_fake.hpp"
#include "cloud/credentials/credentials.hpp"
#include "cloud/drive/drive.hpp"
#include "helpers/temp_dir.hpp"
#include "models/source.hpp"
#include "support/runtime.hpp"

namespace quillmoor::testing {

using models::source::CloudProvider;

// Every cloud drive, for tables of cases that run once per provider.
inline constexpr CloudProvider PROVIDERS[] = {CloudProvider::Dropbox, CloudProvider::OneDrive};

inline std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string out;
    for (unsigned i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
    return out;
}

// Bytes that are not text, so a transfer that changes any byte shows.
inline std::string binary_bytes(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
    return out;
}

class CloudDrives : public ::testing::Test {
protected:
    const std::string dropbox = "dbid:ops-" + std::to_string(getpid());
    const std::string onedrive = "graph-ops-" + std::to_string(getpid());

    CloudDrives() {
        fake.accept_tokens({"at-ok"}, {"rt-ok"});
        auto later = static_cast<std::int64_t>(std::time(nullptr)) + 3600;
        EXPECT_TRUE(cloud::credentials::store_tokens(dropbox, "at-ok", "rt-ok", later));
        EXPECT_TRUE(cloud::credentials::store_tokens(onedrive, "at-ok", "rt-ok", later));
    }
    ~CloudDrives() override {
        cloud::credentials::delete_credential(dropbox);
        cloud::credentials::delete_credential(onedrive);
    }

    const std::string& account(CloudProvider provider) const {
        return provider == CloudProvider::Dropbox ? dropbox : onedrive;
    }
    template <class T> T run(asio::awaitable<T> task) { return support::block_on(runtime, std::move(task)); }

    void drive(const support::json::Json& entries) {
        fake.control("/_fake/drive", support::json::Json{{"entries", entries}});
    }
    // The live entry at `path` (compared without case, as the fake does), or null.
    support::json::Json entry_at(const std::string& path) {
        for (auto& e : fake.entries()) {
            std::string p = e["path"];
            if (p.size() == path.size() && strcasecmp(p.c_str(), path.c_str()) == 0) return e;
        }
        return nullptr;
    }
    std::string id_of(const std::string& path) {
        auto e = entry_at(path);
        return e.is_null() ? std::string() : e["id"].get<std::string>();
    }
    // What a provider's item reference for `path` is: the path on Dropbox, the id on OneDrive.
    // The item as the catalogue knows it: its path and the fake's id.
    cloud::drive::ItemRef ref_of(CloudProvider, const std::string& path) {
        return cloud::drive::ItemRef{path, id_of(path)};
    }

    CloudFake fake;
    support::Runtime runtime{2, 1};
    TempDir local;
};

} // namespace quillmoor::testing
