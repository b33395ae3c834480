/*
 * Feeds package bytes, an offered version and a signature to `verify_package` and checks which
 * combinations it accepts. `SigningKey` makes fresh keys and signatures, `trusting` puts the
 * public key into the settings and `offer` wraps the signature in a manifest, so a case can vary
 * one part of an otherwise matching set. The last test takes its files from the minisign tool
 * instead, which checks the verifier against the real format.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "helpers/archive_fixtures.hpp"
#include "helpers/temp_dir.hpp"
#include "updater/minisign.hpp"
#include "updater/signing.hpp"
#include "updater/updater.hpp"

namespace quillmoor::updater {
namespace {

using testing::SigningKey;

UpdateManifest offer(const std::string& version, std::string signature) {
    UpdateManifest m;
    // Dereferenced unchecked, so `version` has to be a text that `parse_version` accepts.
    m.version = *parse_version(version);
    m.url = "https://example.invalid/p.tar.gz";
    m.signature = std::move(signature);
    return m;
}

UpdaterSettings trusting(const SigningKey& key) {
    UpdaterSettings s;
    s.pubkey = key.public_key_file_base64();
    return s;
}

TEST(UpdateSignature, AcceptsThePackageSignedForTheOfferedVersion) {
    auto key = SigningKey::generate();
    const std::string package = "the package bytes";
    for (bool prehashed : {true, false}) {
        // The trusted comment is a list of fields parted by tabs, and the version is found among
        // them. Its leading `v` does not matter: `v2.0.0` matches the offered `2.0.0`.
        auto signature = key.sign(package, "timestamp:1\tfile:p.tar.gz\tversion:v2.0.0", prehashed);
        auto verified = verify_package(trusting(key), offer("2.0.0", signature), package);
        EXPECT_TRUE(verified) << (prehashed ? "prehashed: " : "legacy: ") << verified.error();
    }
    UpdaterSettings by_line;
    by_line.pubkey = key.public_key_line();
    EXPECT_TRUE(verify_package(by_line, offer("2.0.0", key.sign(package, "version:2.0.0")), package));
}

TEST(UpdateSignature, RefusesEveryPackageThatIsNotExactlyWhatWasSigned) {
    auto key = SigningKey::generate();
    auto other_key = SigningKey::generate();
    const std::string package = "the package bytes";
    std::string tampered = package;
    // Flips the lowest bit of the space after `the`, 0x20 to 0x21, so the length stays the same.
    tampered[3] ^= 1;
    // The trusted comment edited after signing: the global signature no longer holds.
    auto forged_comment = [&] {
        auto file = testing::unbase64(key.sign(package, "version:1.9.0"));
        // 13 is the length of `version:1.9.0`, and the new text is as long. Only the comment
        // changes, so the signature over the package itself still holds.
        file.replace(file.find("version:1.9.0"), 13, "version:2.0.0");
        return testing::base64(file);
    }();
    struct Case {
        const char* what;
        std::string data;
        std::string signature;
        std::string message_part;
    };
    const Case cases[] = {
        {"a tampered byte", tampered, key.sign(package, "version:2.0.0"), "signature is invalid"},
        {"another key", package, other_key.sign(package, "version:2.0.0"), "different key"},
        {"signed for another version", package, key.sign(package, "version:1.9.0"),
         "The update was signed for version 1.9.0 but the update endpoint announced version 2.0.0. The endpoint "
         "response may have been tampered with to force installing a different release."},
        {"no version signed", package, key.sign(package, "timestamp:1\tfile:p.tar.gz"), "names no version"},
        {"a forged trusted comment", package, forged_comment, "trusted comment's signature is invalid"},
        {"not a signature", package, testing::base64("garbage"), "invalid minisign signature"},
        {"not Base64", package, "%%%", "invalid minisign signature"},
    };
    for (const auto& c : cases) {
        auto verified = verify_package(trusting(key), offer("2.0.0", c.signature), c.data);
        ASSERT_FALSE(verified) << c.what;
        EXPECT_NE(verified.error().find(c.message_part), std::string::npos) << c.what << ": " << verified.error();
    }
    UpdaterSettings no_key;
    no_key.pubkey = "not a key";
    EXPECT_FALSE(verify_package(no_key, offer("2.0.0", key.sign(package, "version:2.0.0")), package));
}

// The minisign tool itself makes the files a release is signed with.
TEST(UpdateSignature, ReadsTheFilesTheMinisignToolWrites) {
    testing::TempDir dir;
    const std::string package = "released bytes\n";
    std::ofstream(dir / "p.tar.gz") << package;
    // `-W` makes a key without a password, so nothing prompts. `minisign` has to be on the path,
    // and it writes the signature to `p.tar.gz.minisig` by default.
    testing::run_command("cd '" + dir.path().string() +
                         "' && minisign -G -W -p key.pub -s key.sec >/dev/null && "
                         "minisign -S -s key.sec -m p.tar.gz -t 'timestamp:1\tversion:2.0.0' >/dev/null");
    UpdaterSettings settings;
    settings.pubkey = testing::base64(testing::read_file(dir / "key.pub"));
    auto signature = testing::base64(testing::read_file(dir / "p.tar.gz.minisig"));
    auto verified = verify_package(settings, offer("2.0.0", signature), package);
    EXPECT_TRUE(verified) << verified.error();
    EXPECT_FALSE(verify_package(settings, offer("2.0.1", signature), package));
    // Base64 gives 4 characters for each 3 bytes begun, so 152 characters stand for a key file of
    // 112 to 114 bytes.
    EXPECT_EQ(settings.pubkey.size(), 152u) << "the build setting's documented length";
}

} // namespace
} // namespace quillmoor::updater
