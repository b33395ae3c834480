/*
 * Covers tags from the name to the assignment: which names are valid, how creating and renaming
 * find an existing tag, how tags are put on files and taken off, how they are listed, and how the
 * filter mode is stored. Names are trimmed and checked before they are looked up, and the lookup
 * ignores ASCII case. The fixture's write and read hand a connection to a lambda, which calls the
 * tag functions on it. Assignments are rows of file_tags, checked through files_of or a plain
 * count.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers/tag_catalogue.hpp"
#include "persistence/tags/tags.hpp"
#include "support/utf8.hpp"

using namespace quillmoor;
namespace qmt = quillmoor::testing;
namespace tags = persistence::tags;
using models::tag::Tag;
using persistence::Connection;
using Ids = std::vector<std::int64_t>;

namespace {

class TagStore : public ::testing::Test {
protected:
    qmt::TagCatalogue cat;

    // Returns whatever the lambda's call produced, errors included, so each test decides whether a
    // failure is expected.
    template <class F> auto write(F&& f) { return cat.db().with_connection_mut(std::forward<F>(f)); }
    template <class F> auto read(F&& f) { return cat.db().with_connection(std::forward<F>(f)); }

    // For tags a test needs as its starting point. A failure is recorded and a default Tag
    // returned; tests that expect a refusal call create_tag through write instead.
    Tag create(std::string_view name) {
        auto tag = write([&](Connection& c) { return tags::create_tag(c, name); });
        EXPECT_TRUE(tag) << tag.error();
        return tag.value_or(Tag{});
    }
    void apply(Ids files, Ids tag_ids) {
        auto done = write([&](Connection& c) { return tags::apply_tags(c, files, tag_ids); });
        ASSERT_TRUE(done) << done.error().display();
    }
    // The files carrying the tag, by id.
    std::vector<std::int64_t> files_of(std::int64_t tag_id) {
        std::vector<std::int64_t> out;
        // The return type is spelled out because TRY leaves the lambda early with an error, while
        // the empty braces at the end stand for success.
        cat.db().with_connection_mut([&](Connection& c) -> persistence::DbResult<void> {
            auto stmt = TRY(c.prepare("SELECT file_id FROM file_tags WHERE tag_id = ?1 ORDER BY file_id"));
            TRY(stmt.bind_all(tag_id));
            out = TRY(stmt.collect([](const persistence::Statement& r) { return r.get<std::int64_t>(0); }));
            return {};
        });
        return out;
    }
};

std::string repeat(std::string_view unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

} // namespace

TEST(TagNames, TrimCheckAndCountCharacters) {
    struct Case {
        // A std::string and not a C string, so that a name can contain a zero byte, as the
        // three-byte "a\0b" does.
        std::string name;
        std::string result; // the trimmed name, or the message
        bool ok;
    } cases[] = {
        {"  Work  ", "Work", true},
        {"\u3000\u00a0\tReise\u2028\n", "Reise", true},
        {"a\u200bb", "a\u200bb", true}, // zero-width space is no white space
        {repeat("\u00e4", 100), repeat("\u00e4", 100), true},
        {repeat("\u00e4", 101), "Tag name exceeds maximum length of 100 characters", false},
        {"   ", "Tag name must not be empty", false},
        {"", "Tag name must not be empty", false},
        {"a,b", "Tag name must not contain commas", false},
        {repeat("x", 120) + ",", "Tag name must not contain commas", false},
        {std::string("a\0b", 3), "Tag name must not contain control characters", false},
        {"line\nbreak", "Tag name must not contain control characters", false},
        {"esc\x1b[0m", "Tag name must not contain control characters", false},
        {"c1\u0085inside", "Tag name must not contain control characters", false},
        {"trailing newline\n", "trailing newline", true},
    };
    for (const auto& c : cases) {
        auto got = tags::validate_tag_name(c.name);
        // Stops at the first case of the wrong kind, because the next line reads either the value
        // or the error according to c.ok.
        ASSERT_EQ(got.has_value(), c.ok) << c.name;
        EXPECT_EQ(c.ok ? *got : got.error(), c.result) << c.name;
    }
}

TEST_F(TagStore, CreateTrimsAndFindsTheExistingTagWithoutRegardToAsciiCase) {
    auto work = create("  Work  ");
    EXPECT_EQ(work.name, "Work");
    // The existing tag comes back whole, with its first spelling "Work"; the new spelling is not
    // taken over.
    auto again = create("work");
    EXPECT_EQ(again, work);
    EXPECT_EQ(cat.count("SELECT COUNT(*) FROM tags"), 1);

    // NOCASE folds ASCII only: these are two tags.
    auto upper = create("\u00c4pfel");
    auto lower = create("\u00e4pfel");
    EXPECT_NE(upper.id, lower.id);

    auto empty = write([](Connection& c) { return tags::create_tag(c, " "); });
    EXPECT_EQ(empty.error(), "Tag name must not be empty");
}

TEST_F(TagStore, RenameChangesSpellingOrMergesIntoTheTagThatHasTheName) {
    auto source = cat.add_source();
    auto f1 = cat.add_file(source, "/s/1"), f2 = cat.add_file(source, "/s/2"), f3 = cat.add_file(source, "/s/3");
    auto a = create("alpha");
    auto b = create("bar");
    // File 2 carries both tags, so the merge meets a pair that is already there. Joining {1, 2}
    // and {2, 3} must give {1, 2, 3} with file 2 once.
    apply({std::int64_t(f1), std::int64_t(f2)}, {a.id});
    apply({std::int64_t(f2), std::int64_t(f3)}, {b.id});

    // The new name matches only the tag being renamed, so it counts as a respelling: id and
    // creation time stay, and false means that nothing was merged.
    auto respelled = write([&](Connection& c) { return tags::rename_tag(c, a.id, " ALPHA "); });
    ASSERT_TRUE(respelled) << respelled.error();
    EXPECT_EQ(*respelled, (models::tag::RenameTagResult{Tag{a.id, "ALPHA", a.created_at}, false}));

    // Merging into "bar" under another spelling keeps bar's own id, name and time.
    auto merged = write([&](Connection& c) { return tags::rename_tag(c, a.id, "BAR"); });
    ASSERT_TRUE(merged) << merged.error();
    EXPECT_EQ(*merged, (models::tag::RenameTagResult{b, true}));
    EXPECT_EQ(files_of(b.id), (std::vector<std::int64_t>{f1, f2, f3}));
    EXPECT_TRUE(files_of(a.id).empty());
    EXPECT_EQ(cat.count("SELECT COUNT(*) FROM tags"), 1);
}

TEST_F(TagStore, UnknownIdsAndBadNamesFailInTheirOrder) {
    auto rename_missing = write([](Connection& c) { return tags::rename_tag(c, 99, "x"); });
    EXPECT_EQ(rename_missing.error(), "Tag not found");
    // With both an unknown id and an empty name the name is reported, so it is checked before the
    // tag is looked up.
    auto rename_missing_empty = write([](Connection& c) { return tags::rename_tag(c, 99, "  "); });
    EXPECT_EQ(rename_missing_empty.error(), "Tag name must not be empty");
    auto delete_missing = write([](Connection& c) { return tags::delete_tag(c, 99); });
    EXPECT_EQ(delete_missing.error(), "Tag not found");
}

TEST_F(TagStore, ApplyIsAllOrNothingAndKeepsTheFirstAssignmentTime) {
    auto source = cat.add_source();
    auto f1 = std::int64_t(cat.add_file(source, "/s/1")), f2 = std::int64_t(cat.add_file(source, "/s/2"));
    auto t = create("t");
    apply({f1}, {t.id});
    // Puts a recognisable time on the pair. If applying the tag again replaced the row, the 5
    // would be gone.
    write([](Connection& c) { return c.execute("UPDATE file_tags SET created_at = 5"); });

    apply({f1, f2}, {t.id}); // the existing pair is skipped
    EXPECT_EQ(cat.count("SELECT created_at FROM file_tags WHERE file_id = " + std::to_string(f1)), 5);
    EXPECT_EQ(cat.count("SELECT COUNT(*) FROM file_tags"), 2);

    auto u = create("u");
    auto bad = write([&](Connection& c) { return tags::apply_tags(c, Ids{f1, f2}, Ids{u.id, 777}); });
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display(), "FOREIGN KEY constraint failed");
    EXPECT_TRUE(files_of(u.id).empty()); // f1+u went in before the failure and was rolled back

    // An empty list of files is a success that does nothing.
    auto nothing = write([&](Connection& c) { return tags::apply_tags(c, Ids{}, Ids{u.id}); });
    EXPECT_TRUE(nothing);
    // File 4242 and the tag u are in no assignment; removing a pair that does not exist is not an
    // error.
    auto removed = write([&](Connection& c) { return tags::remove_tags(c, Ids{f1, f2, 4242}, Ids{t.id, u.id}); });
    EXPECT_TRUE(removed);
    EXPECT_EQ(cat.count("SELECT COUNT(*) FROM file_tags"), 0);
}

// Past SQLite's bound-value limit too: the list is bound as one value.
TEST_F(TagStore, FileTagsOfAnyNumberOfIdsAreReadInOneStatement) {
    auto source = cat.add_source();
    auto f1 = std::int64_t(cat.add_file(source, "/s/1")), f2 = std::int64_t(cat.add_file(source, "/s/2"));
    auto zeta = create("zeta"), alpha = create("Alpha"), mid = create("mid");
    apply({f1}, {zeta.id, alpha.id, mid.id});
    apply({f2}, {mid.id});

    Ids ids;
    // The ids run from 1000 to 40999 and three places are then overwritten with real files. The
    // rest add no entry to the result, which is why its size is 2.
    for (std::int64_t i = 0; i < 40000; ++i) ids.push_back(1000 + i);
    ids[3] = f1;
    ids[1200] = f2;
    ids[700] = f1; // listed twice
    auto by_file = read([&](Connection& c) {
        // The counter is given a piece of the query's text, so a change to that join in
        // get_file_tags needs the same change here.
        qmt::StatementCounter statements(c, "CROSS JOIN file_tags ft");
        auto result = tags::get_file_tags(c, ids);
        EXPECT_EQ(statements.count(), 1);
        return result;
    });
    ASSERT_TRUE(by_file) << by_file.error().display();
    ASSERT_EQ(by_file->size(), 2u);
    // File 1 stands in the list twice, yet each of its tags appears once, ordered by name and not
    // by the order of assignment.
    EXPECT_EQ(by_file->at(f1), (std::vector<Tag>{alpha, mid, zeta}));
    EXPECT_EQ(by_file->at(f2), (std::vector<Tag>{mid}));

    auto none = read([](Connection& c) { return tags::get_file_tags(c, Ids{}); });
    EXPECT_TRUE(none && none->empty());
}

TEST_F(TagStore, ListsByNameWithCountsIncludingUnusedTags) {
    auto source = cat.add_source();
    auto f1 = std::int64_t(cat.add_file(source, "/s/1")), f2 = std::int64_t(cat.add_file(source, "/s/2"));
    auto b = create("b"), a = create("A"), c = create("c");
    apply({f1, f2}, {b.id});
    auto listed = read([](Connection& conn) { return tags::get_tags(conn); });
    EXPECT_EQ(*listed, (std::vector<Tag>{a, b, c}));
    auto counted = read([](Connection& conn) { return tags::get_tags_with_counts(conn); });
    // The tags A and c are on no file and must still be listed, with a count of 0.
    EXPECT_EQ(*counted, (std::vector<models::tag::TagWithCount>{{a, 0}, {b, 2}, {c, 0}}));
}

TEST_F(TagStore, FilterModeDefaultsToOrAndReturnsWhatWasStored) {
    auto mode = [&] {
        return read([](Connection& c) -> persistence::DbResult<std::string> { return tags::get_tag_filter_mode(c); })
            .value();
    };
    EXPECT_EQ(mode(), "or");
    // The store does not check the mode: "sideways" is kept and returned like the others, so
    // whoever reads it has to deal with unknown values.
    for (const char* stored : {"and", "sideways", "or"}) {
        ASSERT_TRUE(write([&](Connection& c) { return tags::set_tag_filter_mode(c, stored); }));
        EXPECT_EQ(mode(), stored);
    }
    // The row exists by now because the loop stored a mode; without it this update would change
    // nothing. A NULL value must give the same default as a setting that was never stored.
    write([](Connection& c) { return c.execute("UPDATE settings SET value = NULL WHERE key = 'tag_filter_mode'"); });
    EXPECT_EQ(mode(), "or");
}
