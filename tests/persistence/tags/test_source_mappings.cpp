/*
 * Checks that tags and colour labels survive when a source's file rows are deleted and made again.
 * Saving turns the assignments into pairs of file path and tag or label id, because the file ids
 * go with the rows, and restoring looks the paths up among the source's new rows. So a save must
 * come before the deletion and a restore after the files are back. The fixture keeps two sources
 * in one catalogue to show that a save stays within its own.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers/tag_catalogue.hpp"
#include "persistence/labels/color_labels.hpp"
#include "persistence/tags/source_mappings.hpp"
#include "persistence/tags/tags.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
using models::color_label::ColorLabelMapping;
using models::tag::TagMapping;
using persistence::Connection;
namespace store = persistence::store;

namespace {

class AssignmentMappings : public ::testing::Test {
protected:
    // Must stay the first member: members are initialised in the order they are declared, and the
    // two sources below are created in this catalogue.
    qmt::TagCatalogue cat;
    std::int64_t source = cat.add_source("kept");
    std::int64_t other = cat.add_source("other");

    std::int64_t tag(std::string_view name) {
        return cat.db().with_connection_mut([&](Connection& c) { return persistence::tags::create_tag(c, name); })->id;
    }
    // A failed assertion here ends only the helper, so the calling test carries on and fails again
    // at its own checks.
    void apply(std::int64_t file, std::int64_t tag_id) {
        std::vector<std::int64_t> files{std::int64_t(file)}, tag_ids{tag_id};
        ASSERT_TRUE(cat.db().with_connection_mut(
            [&](Connection& c) { return persistence::tags::apply_tags(c, files, tag_ids); }));
    }
    void label(std::int64_t file, std::int64_t label_id) {
        std::vector<std::int64_t> files{file};
        ASSERT_TRUE(cat.db().with_connection_mut(
            [&](Connection& c) { return persistence::color_labels::set_file_color_label(c, files, label_id); }));
    }
    // "path:tag" pairs of the source as stored now, sorted.
    std::vector<std::string> tagged() {
        // Reads the current state through the save call itself. If that fails, the failure is
        // recorded and value_or supplies an empty list for the loop.
        auto saved = store::save_tag_mappings_for_source(cat.db(), source);
        EXPECT_TRUE(saved) << saved.error();
        std::vector<std::string> out;
        for (const auto& m : saved.value_or(std::vector<TagMapping>{}))
            out.push_back(m.path + ":" + std::to_string(m.tag_id));
        std::ranges::sort(out);
        return out;
    }
    std::vector<std::string> labelled() {
        auto saved = store::save_color_label_mappings_for_source(cat.db(), source);
        EXPECT_TRUE(saved) << saved.error();
        std::vector<std::string> out;
        for (const auto& m : saved.value_or(std::vector<ColorLabelMapping>{}))
            out.push_back(m.path + ":" + std::to_string(m.label_id));
        // Sorted so that the tests do not depend on the order in which pairs are saved.
        std::ranges::sort(out);
        return out;
    }
};

} // namespace

// A re-index: save, delete the source's rows, index again (one file is now
// ignored), restore. Only the source's own files are saved.
TEST_F(AssignmentMappings, SurviveAReindexByPath) {
    auto a = cat.add_file(source, "/k/a"), b = cat.add_file(source, "/k/b"), gone = cat.add_file(source, "/k/gone");
    auto elsewhere = cat.add_file(other, "/o/a");
    auto red = tag("red"), blue = tag("blue");
    apply(a, red), apply(a, blue), apply(gone, red), apply(elsewhere, red);
    label(b, 1), label(gone, 2), label(elsewhere, 3);

    auto tags = store::save_tag_mappings_for_source(cat.db(), source);
    auto labels = store::save_color_label_mappings_for_source(cat.db(), source);
    ASSERT_TRUE(tags && labels);
    // The three pairs are a with red, a with blue, and gone with red; the file in the other source
    // adds none. The labels likewise count b and gone only.
    EXPECT_EQ(tags->size(), 3u);
    EXPECT_EQ(labels->size(), 2u);

    cat.delete_files(source);
    EXPECT_TRUE(tagged().empty());
    // The files return in the opposite order, so restoring by position would put tags on the wrong
    // file. /k/gone does not return, and its pairs must be dropped without an error.
    cat.add_file(source, "/k/b"), cat.add_file(source, "/k/a");
    ASSERT_TRUE(store::restore_tag_mappings_for_source(cat.db(), source, *tags));
    ASSERT_TRUE(store::restore_color_label_mappings_for_source(cat.db(), source, *labels));

    // Sorted as text, red comes before blue because it was created first and has the smaller id.
    // This holds while both ids have the same number of digits.
    EXPECT_EQ(tagged(), (std::vector<std::string>{"/k/a:" + std::to_string(red), "/k/a:" + std::to_string(blue)}));
    EXPECT_EQ(labelled(), (std::vector<std::string>{"/k/b:1"}));
    cat.expect_counts_hold();
}

// The tag and the label deleted between save and restore lose their own
// pairs only; every other assignment comes back.
TEST_F(AssignmentMappings, RestoreSkipsPairsWhoseTagOrLabelWasDeletedInBetween) {
    auto a = cat.add_file(source, "/k/a"), b = cat.add_file(source, "/k/b");
    auto kept = tag("kept"), dropped = tag("dropped");
    // Of the three pairs two name the tag that will be deleted, and on /k/b it is the only one.
    // Just /k/a with the kept tag can come back.
    apply(a, dropped), apply(a, kept), apply(b, dropped);
    label(a, 4), label(b, 5);
    auto tags = store::save_tag_mappings_for_source(cat.db(), source).value();
    auto labels = store::save_color_label_mappings_for_source(cat.db(), source).value();

    cat.delete_files(source);
    cat.add_file(source, "/k/a"), cat.add_file(source, "/k/b");
    ASSERT_TRUE(cat.db().with_connection_mut([&](Connection& c) { return persistence::tags::delete_tag(c, dropped); }));
    ASSERT_TRUE(cat.db().with_connection_mut(
        [](Connection& c) { return persistence::color_labels::delete_color_label(c, 5); }));

    // Applying a tag id that no longer exists breaks a foreign key, so the restore has to leave
    // such pairs out to succeed.
    auto restored_tags = store::restore_tag_mappings_for_source(cat.db(), source, tags);
    EXPECT_TRUE(restored_tags) << restored_tags.error();
    auto restored_labels = store::restore_color_label_mappings_for_source(cat.db(), source, labels);
    EXPECT_TRUE(restored_labels) << restored_labels.error();
    EXPECT_EQ(tagged(), (std::vector<std::string>{"/k/a:" + std::to_string(kept)}));
    EXPECT_EQ(labelled(), (std::vector<std::string>{"/k/a:4"}));
}

TEST_F(AssignmentMappings, RestoreReplacesALabelAndTellsAFailedSaveFromAnEmptyOne) {
    auto a = cat.add_file(source, "/k/a");
    label(a, 1);
    // The file already has label 1. A file holds one label at a time, so the restored 2 takes its
    // place.
    ASSERT_TRUE(store::restore_color_label_mappings_for_source(cat.db(), source, {{"/k/a", 2}}));
    EXPECT_EQ(labelled(), (std::vector<std::string>{"/k/a:2"}));

    auto empty = store::save_tag_mappings_for_source(cat.db(), other);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    // Without the table the save must fail, not answer with an empty list: a caller that took the
    // failure for "no tags" would go on to delete the files and lose the assignments. This step
    // comes last because no tag can be read after it.
    ASSERT_TRUE(cat.db().with_connection_mut([](Connection& c) { return c.execute_batch("DROP TABLE file_tags"); }));
    auto failed = store::save_tag_mappings_for_source(cat.db(), source);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "no such table: file_tags");
    auto failed_restore = store::restore_tag_mappings_for_source(cat.db(), source, {{"/k/a", 1}});
    EXPECT_FALSE(failed_restore);
}
