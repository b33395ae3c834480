/*
 * Checks the pieces of WebDAV state that are handled as text: a keyed fingerprint of an identity,
 * a server's capabilities and the cursor of a walk. Fingerprints are compared with fixed digests.
 * The two JSON types share a pattern: an accepted text is read, compared and written back in full
 * form, while a refused one must give an exact message. Both can be read from an object or from an
 * array in field order, so the tables hold both shapes.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "network/webdav/capabilities.hpp"
#include "network/webdav/walk_state.hpp"
#include "persistence/webdav/fingerprint.hpp"
#include "support/siphash.hpp"

namespace {

using quillmoor::network::webdav::FrontierEntry;
using quillmoor::network::webdav::read_walk_cursor;
using quillmoor::network::webdav::WalkState;
using quillmoor::network::webdav::capabilities::WebDavCapabilities;
using quillmoor::persistence::webdav::FingerprintKey;
using quillmoor::persistence::webdav::identity_fingerprint;
using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// The reference paper's key, bytes 00..0f, as little-endian halves.
const FingerprintKey REFERENCE_KEY{0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};

// The length is given because the text holds a NUL, where a constructor without it would stop: 39
// bytes before the NUL, the NUL itself and 5 bytes after it make 45. A change to the text needs a
// new length.
const std::string IDENTITY("https://dav.example:443/remote.php/dav/\0alice", 45);
const Json TRUST_OFF = {{"allow_untrusted_cert", false}};

// The expected digests come from a separate Python SipHash written with the
// round counts as parameters, which reproduces the reference paper's
// SipHash-2-4 vectors (key 00..0f: "" -> 726fdb47dd0e0e31, 00..0e ->
// a129ca6149be45e5) and CPython's own SipHash-1-3 (PYTHONHASHSEED=0:
// b"abc" -> c03bc3a0042630f2).
TEST(IdentityFingerprint, IsKeyedSipHash13OverIdentityFfJsonFf) {
    const auto key = REFERENCE_KEY;

    quillmoor::support::SipHasher13 empty(key.k0, key.k1);
    EXPECT_EQ(empty.finish(), 0xabac0158050fc4dcull);
    // Bytes 00 to 0e, written one at a time. SipHash works on 8-byte words, so this covers one
    // full word and a tail of seven bytes that finish() has to complete.
    quillmoor::support::SipHasher13 fifteen(key.k0, key.k1);
    for (std::uint8_t i = 0; i < 15; ++i) fifteen.write_u8(i);
    EXPECT_EQ(fifteen.finish(), 0xd320d86d2a519956ull);

    struct Case {
        FingerprintKey key;
        std::string identity;
        Json value;
        std::string fingerprint;
    };
    // Each later row changes one input of the first, the key, the value or the identity, and
    // expects another digest. The last row's string makes nlohmann's dump() throw by default, so
    // the fingerprint has to handle that case itself.
    const std::vector<Case> cases{
        {key, IDENTITY, TRUST_OFF, "ac215e715a0b4760"},
        // The key is what an older, unkeyed fingerprint lacks: it differs once.
        {FingerprintKey{}, IDENTITY, TRUST_OFF, "08ceb9590cf2b024"},
        {key, IDENTITY, {{"allow_untrusted_cert", true}}, "396d89e27722ce12"},
        {key, std::string("https://dav.example:443/remote.php/dav/\0bob", 43), TRUST_OFF, "2a102151d4e971bb"},
        // A value with no JSON text (not UTF-8) hashes as empty text.
        {key, IDENTITY, Json("\xff"), "f7b93f35556753d0"},
    };
    for (const auto& c : cases) EXPECT_EQ(identity_fingerprint(c.key, c.identity, c.value), c.fingerprint);
}

// A missing field and a null one both read as unknown, and both are written as null. In a pair the
// position decides: [false, true] means collection_etags false and depth_infinity true. Unknown
// keys are skipped, even when repeated or when their value repeats a key inside.
TEST(WebDavCapabilities, ReadsObjectsAndPairsAndWritesBothKeys) {
    struct Case {
        const char* text;
        WebDavCapabilities read;
        const char* written;
    };
    const std::vector<Case> cases{
        {R"({"collection_etags": true})", {true, std::nullopt}, R"({"collection_etags":true,"depth_infinity":null})"},
        {R"({"depth_infinity": false, "extra": [1, {"x": 1, "x": 2}], "extra": 0})",
         {std::nullopt, false},
         R"({"collection_etags":null,"depth_infinity":false})"},
        {R"({"collection_etags": null, "depth_infinity": null})",
         {},
         R"({"collection_etags":null,"depth_infinity":null})"},
        {"[false, true]", {false, true}, R"({"collection_etags":false,"depth_infinity":true})"},
        {"{}", {}, R"({"collection_etags":null,"depth_infinity":null})"},
    };
    for (const auto& c : cases) {
        auto read = WebDavCapabilities::from_json_text(c.text);
        ASSERT_TRUE(read) << c.text << ": " << read.error();
        EXPECT_EQ(*read, c.read) << c.text;
        EXPECT_EQ(OJson(*read).dump(), c.written) << c.text;
    }
}

// from_json_text is strict and says why: a known field given twice, an array without exactly two
// elements or a wrong type is an error. from_stored_text turns the same texts into the default
// with both fields unset, so damaged stored text loses what was known but raises no error.
TEST(WebDavCapabilities, RefusesOtherShapesAndStoredTextFallsBackToUnknown) {
    struct Case {
        const char* text;
        const char* error;
    };
    const std::vector<Case> cases{
        {R"({"collection_etags": true, "collection_etags": false})", "duplicate field `collection_etags`"},
        {"[true]", "invalid length 1, expected struct WebDavCapabilities with 2 elements"},
        {"[true, false, null]", "invalid length 3, expected struct WebDavCapabilities with 2 elements"},
        {R"({"depth_infinity": "yes"})", "invalid type: string \"yes\", expected a boolean"},
        {"true", "invalid type: boolean `true`, expected struct WebDavCapabilities"},
        {"not json", "invalid JSON"},
    };
    for (const auto& c : cases) {
        auto read = WebDavCapabilities::from_json_text(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error(), c.error) << c.text;
        EXPECT_EQ(WebDavCapabilities::from_stored_text(c.text), WebDavCapabilities{}) << c.text;
    }
    EXPECT_EQ(WebDavCapabilities::from_stored_text(R"({"collection_etags":false})"),
              (WebDavCapabilities{false, std::nullopt}));
}

// version and frontier are required, while retained defaults to an empty list and pruned to false.
// This holds for arrays too, so a two-element array is complete. Version 2 is accepted here
// because from_json_text checks just the shape; read_walk_cursor checks the version.
TEST(WalkState, ReadsWithDefaultsAndWritesAllFourKeysInOrder) {
    struct Case {
        const char* text;
        WalkState read;
        const char* written;
    };
    const std::vector<Case> cases{
        {R"({"version":1,"frontier":[]})",
         {1, {}, {}, false},
         R"({"version":1,"frontier":[],"retained":[],"pruned":false})"},
        {R"({"pruned":true,"extra":{"a":1},"retained":["/x"],"frontier":[["/a",1],["/a/b",2]],"version":1})",
         {1, {{"/a", 1}, {"/a/b", 2}}, {"/x"}, true},
         R"({"version":1,"frontier":[["/a",1],["/a/b",2]],"retained":["/x"],"pruned":true})"},
        {R"([2, [["",0]]])",
         {2, {{"", 0}}, {}, false},
         R"({"version":2,"frontier":[["",0]],"retained":[],"pruned":false})"},
        {R"([1, [], ["/r"], true])",
         {1, {}, {"/r"}, true},
         R"({"version":1,"frontier":[],"retained":["/r"],"pruned":true})"},
    };
    for (const auto& c : cases) {
        auto read = WalkState::from_json_text(c.text);
        ASSERT_TRUE(read) << c.text << ": " << read.error();
        EXPECT_EQ(*read, c.read) << c.text;
        // ordered_json keeps the order in which keys are added; plain json would sort them and put
        // frontier before version.
        EXPECT_EQ(OJson(*read).dump(), c.written) << c.text;
    }
}

// version must fit an unsigned byte, so 300 and -1 are refused, and the number in a frontier pair
// cannot be negative. Parse failures carry the prefix "Invalid WebDAV walk cursor". A well-formed
// cursor with version 2 gets past the parser and is refused afterwards with a message of its own.
TEST(WalkState, RefusesBrokenCursorsAndTheConnectorOnlyAcceptsVersionOne) {
    struct Case {
        const char* token;
        const char* error;
    };
    const std::vector<Case> cases{
        {R"({"version":1,"frontier":[["/a",1]],"frontier":[]})",
         "Invalid WebDAV walk cursor: duplicate field `frontier`"},
        {R"({"version":300,"frontier":[]})", "Invalid WebDAV walk cursor: invalid value: integer `300`, expected u8"},
        {R"({"version":-1,"frontier":[]})", "Invalid WebDAV walk cursor: invalid value: integer `-1`, expected u8"},
        {R"({"frontier":[]})", "Invalid WebDAV walk cursor: missing field `version`"},
        {R"({"version":1})", "Invalid WebDAV walk cursor: missing field `frontier`"},
        {R"({"version":1,"frontier":[["/a",-1]]})",
         "Invalid WebDAV walk cursor: invalid value: integer `-1`, expected u64"},
        {R"({"version":1,"frontier":[["/a"]]})",
         "Invalid WebDAV walk cursor: invalid length 1, expected a tuple of size 2"},
        {"[1]", "Invalid WebDAV walk cursor: invalid length 1, expected struct WalkState with 4 elements"},
        {"[1, [], [], false, 0]",
         "Invalid WebDAV walk cursor: invalid length 5, expected struct WalkState with 4 elements"},
        {"", "Invalid WebDAV walk cursor: invalid JSON"},
        {R"({"version":2,"frontier":[]})", "Unsupported WebDAV walk cursor version 2 (expected 1)"},
    };
    for (const auto& c : cases) {
        auto read = read_walk_cursor(c.token);
        ASSERT_FALSE(read) << c.token;
        EXPECT_EQ(read.error().kind, quillmoor::network::types::NetworkErrorKind::Other);
        EXPECT_EQ(read.error().display(), c.error) << c.token;
    }
    // An unknown key does not make a cursor invalid; it is dropped and the known fields are kept.
    auto ok = read_walk_cursor(R"({"version":1,"frontier":[["/a",3]],"extra":null})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->frontier, (std::vector<FrontierEntry>{{"/a", 3}}));
}

} // namespace
