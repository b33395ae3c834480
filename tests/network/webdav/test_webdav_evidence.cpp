/*
 * Checks how judge_folder weighs whether a server renews a folder's ETag when something below it
 * changes, and how that finding is stored. In the rows, a kept ETag above a visible change
 * contradicts it, and a new ETag confirms it only when a subfolder's change is the sole
 * difference. Other listings stay neutral. The finding shares one JSON text with the capabilities,
 * so each reader has to cope with the other's keys.
 */
#include <gtest/gtest.h>

#include "network/webdav/etag_evidence.hpp"

namespace quillmoor::network::webdav {

namespace {

using persistence::webdav::IndexedChild;

// The fixed 100 equals the last value stored for x below, so a listed x can differ from the
// catalogue by its size alone.
TaggedEntry file(const std::string& path, std::uint64_t size) {
    // Takes what follows the last slash: "/p/x" gives "x".
    std::string name = path.substr(path.rfind('/') + 1);
    return {RemoteEntry{path, name, false, size, 100}, "\"f\""};
}

// Size and time are left empty, so the ETag is the only thing that can show a change in a folder.
TaggedEntry folder(const std::string& path, const std::string& etag) {
    std::string name = path.substr(path.rfind('/') + 1);
    return {RemoteEntry{path, name, true, std::nullopt, std::nullopt}, etag};
}

// The folder /p as last synced: its ETag "p1", a file x of 5 bytes and a
// subfolder s whose ETag was "s1".
TEST(EtagEvidence, JudgesWhetherAFolderEtagFollowedChangesBelowIt) {
    // Keyed by full path, with the quotes as part of the ETag, while `indexed` below is keyed by
    // bare name.
    const std::map<std::string, std::string> journal{{"/p", "\"p1\""}, {"/p/s", "\"s1\""}};
    const std::map<std::string, IndexedChild> indexed{{"x", {false, 5, 100}}, {"s", {true, 0, 0}}};
    struct Case {
        const char* what;
        std::string etag;
        std::vector<TaggedEntry> children;
        Judgement expected;
    };
    // In the sixth row p1 became p2, x still has 5 bytes and s went from s1 to s2, so only a
    // change passed up from s explains the new ETag. With x at 9 bytes as well, the folder's own
    // change could explain it, hence Neutral.
    const std::vector<Case> cases{
        {"nothing changed", "\"p1\"", {file("/p/x", 5), folder("/p/s", "\"s1\"")}, Judgement::Neutral},
        {"weak form of the same ETag", "W/\"p1\"", {file("/p/x", 5), folder("/p/s", "W/\"s1\"")}, Judgement::Neutral},
        {"file edited, folder ETag kept",
         "\"p1\"",
         {file("/p/x", 9), folder("/p/s", "\"s1\"")},
         Judgement::Contradicts},
        {"subfolder changed, folder ETag kept",
         "\"p1\"",
         {file("/p/x", 5), folder("/p/s", "\"s2\"")},
         Judgement::Contradicts},
        {"file gone, folder ETag kept", "\"p1\"", {folder("/p/s", "\"s1\"")}, Judgement::Contradicts},
        {"only a subfolder changed, and the folder followed",
         "\"p2\"",
         {file("/p/x", 5), folder("/p/s", "\"s2\"")},
         Judgement::Confirms},
        {"the folder's own entries changed too",
         "\"p2\"",
         {file("/p/x", 9), folder("/p/s", "\"s2\"")},
         Judgement::Neutral},
        {"an entry the catalogue does not know",
         "\"p2\"",
         {file("/p/x", 5), folder("/p/s", "\"s2\""), file("/p/new", 1)},
         Judgement::Neutral},
    };
    for (const auto& c : cases) {
        FolderListing listing{c.children, c.etag, {}, {}};
        EXPECT_EQ(judge_folder("/p", listing, journal, indexed), c.expected) << c.what;
    }
}

TEST(EtagEvidence, TheFindingTravelsWithTheStoredCapabilities) {
    capabilities::WebDavCapabilities caps{true, false};
    auto text = stored_capabilities_text(caps, EtagPropagation::Absent);
    // The exact text is compared, key order included.
    EXPECT_EQ(text, R"({"collection_etags":true,"depth_infinity":false,"etag_propagation":"absent"})");
    EXPECT_EQ(stored_propagation(text), EtagPropagation::Absent);
    // The added key must not disturb the reader of the capabilities.
    EXPECT_EQ(capabilities::WebDavCapabilities::from_stored_text(text), caps);
    EXPECT_EQ(stored_propagation(stored_capabilities_text(caps, EtagPropagation::Seen)), EtagPropagation::Seen);
    // A missing key and text that is not JSON both read as Unknown, which stays distinct from the
    // finding Absent.
    EXPECT_EQ(stored_propagation(R"({"collection_etags":true})"), EtagPropagation::Unknown);
    EXPECT_EQ(stored_propagation("not json"), EtagPropagation::Unknown);
}

} // namespace

} // namespace quillmoor::network::webdav
