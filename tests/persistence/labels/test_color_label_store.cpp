/*
 * These tests drive the color label functions against a real catalogue and compare returned
 * records, stored rows and exact error texts. Most use a fixture whose helpers pass a lambda to
 * the database, through one call for changes and another for reads. The literal ids 1 to 5 are the
 * default labels, so they hold only on a catalogue whose labels no earlier step has replaced. The
 * seeding test opens its own database file instead, because it has to close and reopen it.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers/tag_catalogue.hpp"
#include "persistence/db/database.hpp"
#include "persistence/labels/color_labels.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
namespace labels = persistence::color_labels;
using models::color_label::ColorLabel;
using persistence::Connection;
using Ids = std::vector<std::int64_t>;

namespace {

// GoogleTest builds a new fixture object for each TEST_F, so labels deleted or renamed in one test
// are back in the next.
class ColorLabelStore : public ::testing::Test {
protected:
    qmt::TagCatalogue cat;

    template <class F> auto write(F&& f) { return cat.db().with_connection_mut(std::forward<F>(f)); }
    template <class F> auto read(F&& f) { return cat.db().with_connection(std::forward<F>(f)); }

    std::vector<ColorLabel> all() {
        return read([](Connection& c) { return labels::get_color_labels(c); }).value();
    }
    // "name:key:position" of every label in display order.
    std::vector<std::string> summary() {
        std::vector<std::string> out;
        for (const auto& l : all()) out.push_back(l.name + ":" + l.color_key + ":" + std::to_string(l.sort_order));
        return out;
    }
    // A call that unexpectedly works yields "(succeeded)", so a comparison with the expected
    // message fails and shows why.
    std::string error_of(auto&& f) {
        auto result = write(f);
        return result ? std::string("(succeeded)") : result.error();
    }
};

std::string repeat(std::string_view unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

} // namespace

TEST_F(ColorLabelStore, StartsWithTheFiveDefaults) {
    EXPECT_EQ(summary(), (std::vector<std::string>{"Urgent:red:0", "In progress:amber:1", "Waiting:blue:2",
                                                   "Done:green:3", "Archive:gray:4"}));
}

TEST(ColorLabelSeeding, HappensOncePerCatalogueAsTheSettingsRowSays) {
    qmt::TempDir dir;
    auto path = dir / "quillmoor.db";
    // Returns whole labels despite the name, since the checks below read positions as well as ids.
    auto label_ids = [](persistence::store::Database& db) {
        return db.with_connection([](Connection& c) { return labels::get_color_labels(c); }).value();
    };
    {
        auto db = persistence::store::Database::open(path).value();
        ASSERT_EQ(label_ids(db).size(), 5u);
        // The labels go but the settings row stays, which is the state that tells a user's emptied
        // list from a new catalogue.
        ASSERT_TRUE(db.with_connection_mut([](Connection& c) { return c.execute("DELETE FROM color_labels"); }));
    }
    {
        auto db = persistence::store::Database::open(path).value(); // seeded already: stays empty
        EXPECT_TRUE(label_ids(db).empty());
        // Without this row the next open seeds again, even though the file is not new.
        ASSERT_TRUE(db.with_connection_mut(
            [](Connection& c) { return c.execute("DELETE FROM settings WHERE key = 'color_labels_seeded'"); }));
    }
    auto db = persistence::store::Database::open(path).value();
    auto again = label_ids(db);
    ASSERT_EQ(again.size(), 5u);
    // The first seeding used ids 1 to 5. A plain SQLite rowid would start at 1 again on an emptied
    // table, so 6 shows that used ids are remembered, while positions do start again at 0.
    EXPECT_EQ(again[0].id, 6); // new rows, ids never reused
    EXPECT_EQ(again[4].sort_order, 4);
}

TEST_F(ColorLabelStore, ChecksNamesAndKeysBeforeTheCatalogue) {
    // Keys must match exactly: case, a trailing space and the other spelling of gray are all
    // refused. The NUL case passes its length, 3, because a plain literal would end at "a" and be
    // a valid name.
    struct Case {
        std::string name;
        std::string key;
        std::string error;
    } cases[] = {
        {"   ", "red", "Label name is required"},
        {repeat("\u00e9", 101), "red", "Label name must be 100 characters or fewer"},
        {"x", "Red", "Unknown color key: Red"},
        {"x", "red ", "Unknown color key: red "},
        {"x", "grey", "Unknown color key: grey"},
        {std::string("a\0b", 3), "red", "Label name must not contain control characters"},
        {"bell\a", "red", "Label name must not contain control characters"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of([&](Connection& conn) { return labels::create_color_label(conn, c.name, c.key); }), c.error);

    // Label 99 does not exist, so the blank name's error shows that the name is checked before the
    // lookup. With a valid name the same call gets as far as "not found".
    EXPECT_EQ(error_of([](Connection& c) { return labels::rename_color_label(c, 99, " "); }), "Label name is required");
    EXPECT_EQ(error_of([](Connection& c) { return labels::rename_color_label(c, 99, "x"); }),
              "Color label 99 not found");
    // The same order holds for keys: "pink!" fails as a key, while "pink" is accepted and fails
    // only on the missing label.
    EXPECT_EQ(error_of([](Connection& c) { return labels::recolor_color_label(c, 99, "pink!"); }),
              "Unknown color key: pink!");
    EXPECT_EQ(error_of([](Connection& c) { return labels::recolor_color_label(c, 99, "pink"); }),
              "Color label 99 not found");
    EXPECT_EQ(error_of([](Connection& c) { return labels::delete_color_label(c, 99); }), "Color label 99 not found");
}

TEST_F(ColorLabelStore, CreateAppendsAfterTheHighestPositionAndNamesMayRepeat) {
    // Removing labels 3 and 4 leaves positions 0, 1 and 4. The new label must get 5; using the
    // number of labels would give 3, and filling the gap would give 2.
    ASSERT_TRUE(write([](Connection& c) { return labels::delete_color_label(c, 3); }));
    ASSERT_TRUE(write([](Connection& c) { return labels::delete_color_label(c, 4); }));
    auto done = write([](Connection& c) { return labels::create_color_label(c, "  Done  ", "gray"); });
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->name, "Done");
    EXPECT_EQ(done->sort_order, 5);
    // The returned record must equal the one read back, so callers can use it without another
    // read.
    EXPECT_EQ(all().back(), *done);

    auto renamed = write([](Connection& c) { return labels::rename_color_label(c, 1, " Waiting "); });
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->name, "Waiting");
    auto recolored = write([](Connection& c) { return labels::recolor_color_label(c, 1, "teal"); });
    EXPECT_EQ(recolored->color_key, "teal");
    // Recoloring keeps the new name and position 0, so the label is still first in the list.
    EXPECT_EQ(all().front(), *recolored);
}

TEST_F(ColorLabelStore, ReorderNeedsEveryIdOnceAndClosesGaps) {
    ASSERT_TRUE(write([](Connection& c) { return labels::delete_color_label(c, 2); }));
    const char* needs_all = "reorder_color_labels requires the full list of label IDs";
    // With ids 1, 3, 4 and 5 left, these lists are one short, one with a repeat, one with an
    // unknown extra, and one of the right length with 9 in place of 5. Comparing lengths alone
    // would let the last through.
    for (Ids bad : {Ids{1, 3, 4}, Ids{1, 3, 4, 5, 5}, Ids{1, 3, 4, 5, 9}, Ids{1, 3, 4, 9}})
        EXPECT_EQ(error_of([&](Connection& c) { return labels::reorder_color_labels(c, bad); }), needs_all);
    auto before = summary();

    // Positions were 0, 2, 3 and 4 after the deletion; the reorder numbers them 0 to 3 in the
    // order given.
    auto reordered = write([](Connection& c) { return labels::reorder_color_labels(c, Ids{5, 1, 4, 3}); });
    ASSERT_TRUE(reordered) << reordered.error();
    std::vector<std::int64_t> ids, positions;
    for (const auto& l : *reordered) ids.push_back(l.id), positions.push_back(l.sort_order);
    EXPECT_EQ(ids, (Ids{5, 1, 4, 3}));
    EXPECT_EQ(positions, (Ids{0, 1, 2, 3}));
    // This reads the labels again, so the new order must be stored and not just returned.
    EXPECT_NE(summary(), before);
}

TEST_F(ColorLabelStore, OneLabelPerFileAndSetIsAllOrNothing) {
    auto source = cat.add_source();
    auto f1 = cat.add_file(source, "/s/1"), f2 = cat.add_file(source, "/s/2");
    ASSERT_TRUE(write([&](Connection& c) { return labels::set_file_color_label(c, Ids{f1, f2}, 1); }));
    // Setting a second label replaces the first: f1 moves from label 1 to 2 and f2 keeps 1. The
    // unknown id 999 is simply absent from the map read next.
    ASSERT_TRUE(write([&](Connection& c) { return labels::set_file_color_label(c, Ids{f1}, 2); }));
    auto by_file = read([&](Connection& c) { return labels::get_file_color_labels(c, Ids{f1, f2, 999}); }).value();
    ASSERT_EQ(by_file.size(), 2u);
    EXPECT_EQ(by_file.at(f1).id, 2);
    EXPECT_EQ(by_file.at(f2).id, 1);

    // f2 exists and 4242 does not. The zero count for label 3 below shows that f2 was not left
    // labelled when the call failed.
    EXPECT_EQ(error_of([&](Connection& c) {
                  return labels::set_file_color_label(c, Ids{f2, 4242}, 3);
              }),
              "FOREIGN KEY constraint failed");
    EXPECT_EQ(read([](Connection& c) { return labels::get_color_label_file_count(c, 3); }).value(), 0);
    // The label is checked even when there are no files to set; an empty list with an existing
    // label succeeds.
    EXPECT_EQ(error_of([](Connection& c) { return labels::set_file_color_label(c, Ids{}, 77); }),
              "Color label 77 not found");
    EXPECT_TRUE(write([](Connection& c) { return labels::set_file_color_label(c, Ids{}, 1); }));

    // Deleting label 1 also drops its link to f2, and counting a deleted label gives 0, not an
    // error.
    ASSERT_TRUE(write([](Connection& c) { return labels::delete_color_label(c, 1); }));
    EXPECT_EQ(read([](Connection& c) { return labels::get_color_label_file_count(c, 1); }).value(), 0);
    auto counts = read([](Connection& c) { return labels::get_color_labels_with_counts(c); }).value();
    ASSERT_EQ(counts.size(), 4u);
    EXPECT_EQ(counts[0].label.id, 2);
    EXPECT_EQ(counts[0].file_count, 1);
    EXPECT_EQ(counts[1].file_count, 0);
}

TEST_F(ColorLabelStore, ManyIdsAreReadInOneStatementAndClearedInStatementsOf500) {
    auto source = cat.add_source();
    Ids files;
    for (int i = 0; i < 1201; ++i) files.push_back(cat.add_file(source, "/s/" + std::to_string(i)));
    // In batches of 500 these three would fall into different ones (0-499, 500-999, 1000-1200), so
    // finding all of them shows that the whole list was read.
    Ids labelled{files[0], files[600], files[1200]};
    ASSERT_TRUE(write([&](Connection& c) { return labels::set_file_color_label(c, labelled, 2); }));

    auto by_file = read([&](Connection& c) {
        qmt::StatementCounter statements(c, "CROSS JOIN file_color_labels fcl");
        auto result = labels::get_file_color_labels(c, files);
        EXPECT_EQ(statements.count(), 1);
        return result;
    });
    ASSERT_TRUE(by_file) << by_file.error();
    EXPECT_EQ(by_file->size(), 3u);

    // Past SQLite's bound-value limit a single statement could clear nothing.
    Ids many(40000, 0);
    std::copy(files.begin(), files.end(), many.begin());
    auto cleared = write([&](Connection& c) {
        qmt::StatementCounter statements(c, "DELETE FROM file_color_labels WHERE file_id IN (");
        auto result = labels::clear_file_color_label(c, many);
        EXPECT_EQ(statements.count(), 80);
        return result;
    });
    ASSERT_TRUE(cleared) << cleared.error();
    EXPECT_EQ(cat.count("SELECT COUNT(*) FROM file_color_labels"), 0);
    cat.expect_counts_hold();
}
