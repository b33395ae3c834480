/*
 * Checks the parts of the updater that turn text into values and back, with no network or files
 * involved. Version texts are parsed and ordered, a release description is read into a manifest or
 * refused with an exact message, and the progress and check records are written as JSON.
 */
#include <gtest/gtest.h>

#include "updater/manifest.hpp"
#include "updater/types.hpp"
#include "updater/version.hpp"

namespace quillmoor::updater {
namespace {

TEST(UpdateVersions, OnlyAStrictlyGreaterVersionIsNewer) {
    struct Case {
        const char* offered;
        const char* running;
        int expected;
    };
    // Numbers compare by value, so 1.10.0 is above 1.9.0 and pre-release 2 is below 10. A
    // pre-release is below its release, a word is above a number in the same place, and of two
    // that agree so far the longer one is greater. What follows `+` is ignored: 1.8.2+2 equals
    // 1.8.2+1.
    const Case cases[] = {
        {"2.0.0", "1.8.2", 1},
        {"1.9.0", "1.8.2", 1},
        {"1.8.2", "1.8.2", 0},
        {"1.8.1", "1.8.2", -1},
        {"1.8.2+1", "1.8.2", 0},
        {"1.8.2+2", "1.8.2+1", 0},
        {"1.8.2", "1.8.2+build.9", 0},
        {"1.9.0-rc.1+7", "1.9.0-rc.1", 0},
        {"1.8.3+1", "1.8.2+99", 1},
        {"1.9.0-beta.1", "1.9.0", -1},
        {"1.10.0", "1.9.0", 1},
        {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-alpha.beta", "1.0.0-alpha.1", 1},
        {"1.0.0-2", "1.0.0-10", -1},
        {"v2.1.0", "2.1.0", 0},
    };
    for (const auto& c : cases) {
        auto offered = parse_version(c.offered), running = parse_version(c.running);
        ASSERT_TRUE(offered && running) << c.offered << " " << c.running;
        EXPECT_EQ(compare_versions(*offered, *running), c.expected) << c.offered << " vs " << c.running;
    }
}

TEST(UpdateVersions, RefusesTextsThatAreNoVersion) {
    // Leading zeros are refused in the main numbers and in numeric pre-release parts, and a `-` or
    // `+` must be followed by something.
    for (const char* text : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3+", "1..3"})
        EXPECT_FALSE(parse_version(text)) << text;
    // Both leading `v`s are dropped, while the build part, which comparing ignores, is kept in the
    // text.
    EXPECT_EQ(parse_version("vv1.9.0-rc.1+b7")->text(), "1.9.0-rc.1+b7");
}

constexpr const char* ENTRY = R"({"url": "https://example.invalid/p.tar.gz", "signature": "c2ln"})";

TEST(UpdateManifestReading, ReadsTheDescriptionOfARelease) {
    auto m =
        parse_manifest(std::string(R"({"version": "v1.9.0", "notes": "Fixes", "pub_date": "2026-01-02T03:04:05+00:00",
        "platforms": {"linux-x86_64": )") +
                       ENTRY + "}}");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->version.text(), "1.9.0");
    EXPECT_EQ(m->notes, "Fixes");
    EXPECT_EQ(m->pub_date, "2026-01-02T03:04:05Z");
    EXPECT_EQ(m->url, "https://example.invalid/p.tar.gz");

    // Without `version` the `name` field supplies it, and without `platforms` the address and
    // signature are read from the top level.
    auto bare = parse_manifest(R"({"name": "2.0.0", "url": "https://e.invalid/x", "signature": "s"})");
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_EQ(bare->notes, "");
    EXPECT_FALSE(bare->pub_date);
    EXPECT_EQ(bare->signature, "s");

    // The more specific key is listed last and still wins, so the choice does not follow the order
    // in the JSON.
    auto tagged = parse_manifest(std::string(R"({"version": "2.0.0", "platforms": {"linux-x86_64": {"url": "a",
        "signature": "b"}, "linux-x86_64-tar.gz": )") +
                                 ENTRY + "}}");
    ASSERT_TRUE(tagged);
    EXPECT_EQ(tagged->url, "https://example.invalid/p.tar.gz") << "the bundle's own key comes first";
}

TEST(UpdateManifestReading, NamesWhatIsWrongWithAnAnswer) {
    struct Case {
        std::string body;
        std::string message;
    };
    // `name` is another spelling of `version`, so giving both counts as a duplicate even when the
    // values agree.
    const Case cases[] = {
        {R"({"notes": "x"})", "missing field `version`"},
        {R"({"version": "1.9.0", "name": "1.9.0", "url": "u", "signature": "s"})", "duplicate field `version`"},
        {R"({"version": "1.9.0", "signature": "s"})", "the `url` field was not set on the updater response"},
        {R"({"version": "1.9.0", "url": "u"})", "the `signature` field was not set on the updater response"},
        {R"({"version": "1.9.0", "pub_date": "yesterday", "url": "u", "signature": "s"})",
         "invalid value for `pub_date`: yesterday"},
        {std::string(R"({"version": "1.9.0", "platforms": {"darwin-x86_64": )") + ENTRY + "}}",
         "None of the fallback platforms `[\"linux-x86_64-tar.gz\", \"linux-x86_64\"]` were found in the response "
         "`platforms` object"},
    };
    for (const auto& c : cases) {
        auto m = parse_manifest(c.body);
        ASSERT_FALSE(m) << c.body;
        EXPECT_EQ(m.error(), c.message);
    }
    EXPECT_FALSE(parse_manifest("not json"));
}

TEST(UpdateRecords, ProgressIsAShareOfTheAnnouncedSize) {
    EXPECT_EQ(types::percent_of(50, 200), 25u);
    // The exact share is 99.5, which is rounded down, so 100 is not reached while a byte is still
    // to come.
    EXPECT_EQ(types::percent_of(199, 200), 99u);
    EXPECT_EQ(types::percent_of(50, std::nullopt), 0u);
    // A size of zero gives the same answer as an unknown one, since there is nothing to divide by.
    EXPECT_EQ(types::percent_of(50, 0), 0u);
    // The dumped text is compared whole, so the names and order of the fields count, and an
    // unknown length is written as null and not left out.
    auto json = types::to_json(types::UpdateInstallProgress{7, std::nullopt, 12, types::InstallPhase::Downloading});
    EXPECT_EQ(json.dump(), R"({"progress":7,"contentLength":null,"downloaded":12,"phase":"downloading"})");
    auto check = types::to_json(types::UpdateCheckResult{"1.8.2", types::UpdateInfo{"1.9.0", "", ""}, true});
    EXPECT_EQ(check.dump(), R"({"currentVersion":"1.8.2","minorUpdate":{"version":"1.9.0","notes":"","pubDate":""},)"
                            R"("updateService":true})");
    auto unchecked = types::to_json(types::UpdateCheckResult{"1.8.2", std::nullopt, false});
    EXPECT_EQ(unchecked.dump(), R"({"currentVersion":"1.8.2","minorUpdate":null,"updateService":false})");
}

} // namespace
} // namespace quillmoor::updater
