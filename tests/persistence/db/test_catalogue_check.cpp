/*
 * Puts catalogue files into the states a start can meet, such as a killed run's log, another
 * catalogue's log or damaged pages, and checks what inspect_catalogue reports. The helpers build
 * these states from databases in scratch folders by copying, overwriting and marking files, so the
 * order of their calls is part of each state. Further tests cover what follows an inspection:
 * setting a file aside, restoring a daily copy, and sealing the log at exit. Rows carry an owner,
 * so owners_in shows whose data a catalogue serves.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "helpers/fs_fixtures.hpp"
#include "helpers/temp_dir.hpp"
#include "persistence/db/catalogue_check.hpp"
#include "persistence/db/catalogue_copies.hpp"
#include "persistence/db/database.hpp"
#include "persistence/db/log_mark.hpp"
#include "platform/sys_use_lock.hpp"

using namespace quillmoor::persistence;
using namespace quillmoor::persistence::store;
using quillmoor::testing::read_file;
using quillmoor::testing::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t DAY = 24 * 3600;

// The 500-byte filler gives the file some size: 400 rows hold at least 200,000 bytes, about 49
// pages of 4096. A failed ASSERT here leaves only this helper; the calling test goes on.
void write_rows(Database& db, const std::string& owner, int rows = 1) {
    auto written = db.with_connection_mut([&](Connection& c) -> DbResult<void> {
        TRY(c.execute_batch("CREATE TABLE IF NOT EXISTS mine (owner TEXT, filler TEXT)"));
        for (int i = 0; i < rows; ++i)
            TRY(c.execute("INSERT INTO mine VALUES (?1, ?2)", owner,
                          std::string(500, static_cast<char>('a' + i % 26))));
        return {};
    });
    ASSERT_TRUE(written) << written.error().display();
}

// Errors come back as text, so a comparison with "mine" fails and shows the reason. Rows of two
// owners would come back as a list of both names.
std::string owners_in(const fs::path& catalogue) {
    auto conn = Connection::open_read_only(catalogue);
    if (!conn) return conn.error().display();
    auto owner = conn->query_value<std::string>("SELECT group_concat(DISTINCT owner) FROM mine");
    return owner ? *owner : owner.error().display();
}

void copy_if_there(const fs::path& from, const fs::path& to) {
    if (fs::exists(from)) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// The catalogue as a killed run leaves it: the file, its log with the last
// writes and the log's mark, copied while the catalogue is open.
void leave_killed_run(const fs::path& target, const std::string& owner, bool mark_refreshed) {
    TempDir scratch;
    auto path = scratch / "quillmoor.db";
    auto db = Database::open(path);
    ASSERT_TRUE(db);
    write_rows(*db, owner, 20);
    if (mark_refreshed) mark_log_running(path);
    // `db` has to be open still: closing the last connection moves the log's contents into the
    // file and deletes the log, which would make this an ordinary closed catalogue.
    fs::copy_file(path, target);
    copy_if_there(log_path(path), log_path(target));
    // There may be no mark to copy when it was not refreshed; the helper then leaves the target
    // without one.
    copy_if_there(log_mark_path(path), log_mark_path(target));
}

// Another catalogue's log, with frames, laid over `target`'s.
void lay_foreign_log(const fs::path& target) {
    TempDir other;
    auto path = other / "quillmoor.db";
    auto db = Database::open(path);
    ASSERT_TRUE(db);
    write_rows(*db, "theirs", 400);
    // Overwrites, because some cases have already put the target's own log there. Nothing here
    // needs `target` itself to exist, which the case of a log without its catalogue relies on.
    fs::copy_file(log_path(path), log_path(target), fs::copy_options::overwrite_existing);
}

// A catalogue closed by the last connection (SQLite then removes its log).
void leave_closed(const fs::path& target, const std::string& owner, int rows) {
    auto db = Database::open(target);
    ASSERT_TRUE(db);
    write_rows(*db, owner, rows);
}

void overwrite_at(const fs::path& file, std::uint64_t offset, const std::string& bytes) {
    // Opening for both input and output keeps the existing contents; output alone would empty the
    // file first.
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// "(none)" tells a missing file from an empty one, so comparing before and after also notices a
// file that was created or removed.
std::string file_or_none(const fs::path& file) { return fs::exists(file) ? read_file(file.string()) : "(none)"; }

} // namespace

// Each case ends in the state a start meets; the inspection judges it and
// writes none of the files.
TEST(CatalogueCheck, TellsItsOwnLogFromAnotherCatalogues) {
    struct Case {
        const char* name;
        // Builds the state at the given path, in an empty folder of its own.
        std::function<void(const fs::path&)> make;
        CatalogueFault fault;
    } cases[] = {
        {"a killed run, its mark refreshed", [](const fs::path& p) { leave_killed_run(p, "mine", true); },
         CatalogueFault::None},
        {"a killed run before its first maintenance pass",
         [](const fs::path& p) { leave_killed_run(p, "mine", false); }, CatalogueFault::None},
        {"a killed run before its first maintenance pass, another's log over its own",
         [](const fs::path& p) {
             leave_killed_run(p, "mine", false);
             // Has to come second: leave_killed_run copies its own log with overwriting and would
             // replace the foreign one.
             lay_foreign_log(p);
         },
         CatalogueFault::ForeignLog},
        {"a killed run, another's log over its own",
         [](const fs::path& p) {
             leave_killed_run(p, "mine", true);
             lay_foreign_log(p);
         },
         CatalogueFault::ForeignLog},
        {"a sealed run and its own log",
         [](const fs::path& p) {
             leave_killed_run(p, "mine", true);
             mark_log_sealed(p);
         },
         CatalogueFault::None},
        {"a sealed run, another's log beside it",
         [](const fs::path& p) {
             leave_closed(p, "mine", 20);
             // Sealed while the close has left no log, so the log laid down next is one the mark
             // knows nothing of.
             mark_log_sealed(p);
             lay_foreign_log(p);
         },
         CatalogueFault::ForeignLog},
        {"a log without its catalogue", [](const fs::path& p) { lay_foreign_log(p); }, CatalogueFault::ForeignLog},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto path = dir / "quillmoor.db";
        c.make(path);
        // Taken before the inspection, to compare byte for byte afterwards.
        auto file = file_or_none(path), log = file_or_none(log_path(path));
        auto found = inspect_catalogue(path);
        ASSERT_TRUE(found) << c.name << ": " << found.error().display();
        EXPECT_EQ(found->fault, c.fault) << c.name << ": " << found->finding;
        EXPECT_EQ(file_or_none(path), file) << c.name;
        EXPECT_EQ(file_or_none(log_path(path)), log) << c.name;
        // Read after the comparisons, since opening the catalogue may itself change the files
        // beside it. With a foreign log the rows are not asked for, and in the last case there is
        // no catalogue to open.
        if (c.fault == CatalogueFault::None) {
            EXPECT_EQ(owners_in(path), "mine") << c.name;
        }
    }
}

// The catalogue keeps what it held when the foreign log is set aside, and
// opens as it was last saved.
TEST(CatalogueCheck, AForeignLogSetAsideLeavesTheCatalogueWhole) {
    TempDir dir;
    auto path = dir / "quillmoor.db";
    leave_closed(path, "mine", 20);
    mark_log_sealed(path);
    lay_foreign_log(path);
    auto foreign = read_file(log_path(path).string());
    ASSERT_EQ(inspect_catalogue(path)->fault, CatalogueFault::ForeignLog);

    auto kept = set_aside(path, SetAside::Log, "foreign", 1'800'000'000);
    ASSERT_TRUE(kept) << kept.error().display();
    // The name is made of the stem, the reason and the time in UTC, and keeps the log's ending:
    // 1,800,000,000 seconds is 2027-01-15 08:00:00.
    EXPECT_EQ(*kept, dir / "quillmoor-foreign-20270115-080000.db-wal");
    EXPECT_EQ(read_file(kept->string()), foreign);
    EXPECT_EQ(inspect_catalogue(path)->fault, CatalogueFault::None);
    auto db = Database::open(path);
    ASSERT_TRUE(db) << db.error().display();
    // integrity_check answers with the single row "ok" when it finds nothing wrong.
    auto checked =
        db->with_connection_mut([](Connection& c) { return c.query_value<std::string>("PRAGMA integrity_check"); });
    EXPECT_EQ(checked.value_or("failed"), "ok");
    EXPECT_EQ(owners_in(path), "mine");
}

TEST(CatalogueCheck, DamagedFilesAreFoundAndLeftAsTheyAre) {
    // Offsets count in pages of 4096 bytes: 20 pages before the end is 81,920 bytes back, well
    // inside a file of 400 rows. The 50 bytes of the last case are fewer than SQLite's 100-byte
    // header, while 8192 times 'x' is long enough but does not begin like a database.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        const char* finding; // empty: SQLite's own words
    } cases[] = {
        {"an interior page zeroed",
         [](const fs::path& p) { overwrite_at(p, fs::file_size(p) - 20 * 4096, std::string(4096, '\0')); }, ""},
        {"cut in half", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2); }, ""},
        {"the first page zeroed", [](const fs::path& p) { overwrite_at(p, 0, std::string(4096, '\0')); },
         "its first page has been overwritten with zeros"},
        {"not a database", [](const fs::path& p) { std::ofstream(p, std::ios::trunc) << std::string(8192, 'x'); },
         "the file is not an SQLite database"},
        {"a few bytes", [](const fs::path& p) { fs::resize_file(p, 50); }, "the file holds only 50 bytes"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto path = dir / "quillmoor.db";
        leave_closed(path, "mine", 400);
        // A seal does not spare the check once the file has been changed.
        mark_log_sealed(path);
        c.damage(path);
        auto before = read_file(path.string());
        auto found = inspect_catalogue(path);
        ASSERT_TRUE(found) << c.name << ": " << found.error().display();
        EXPECT_EQ(found->fault, CatalogueFault::Damaged) << c.name;
        // Tests the first character: an empty string skips the exact match, and only the check for
        // some finding remains.
        if (*c.finding) {
            EXPECT_EQ(found->finding, c.finding) << c.name;
        }
        EXPECT_FALSE(found->finding.empty()) << c.name;
        EXPECT_EQ(read_file(path.string()), before) << c.name;
        // Reading may leave an empty log and index beside it, never pages.
        EXPECT_TRUE(!fs::exists(log_path(path)) || fs::file_size(log_path(path)) == 0) << c.name;
    }
}

TEST(CatalogueCheck, AMissingOrEmptyCatalogueIsANewOne) {
    TempDir dir;
    auto path = dir / "quillmoor.db";
    EXPECT_EQ(inspect_catalogue(path)->fault, CatalogueFault::None);
    // Creates a file of zero length, which SQLite itself opens as an empty database.
    std::ofstream(path).close();
    EXPECT_EQ(inspect_catalogue(path)->fault, CatalogueFault::None);
}

// Maintenance keeps one copy a day, the newest two, never of a damaged
// file; a copy restores in place of the catalogue.
TEST(CatalogueCopies, KeepsTheNewestTwoDailyCopiesAndRestoresOne) {
    TempDir dir;
    auto path = dir / "quillmoor.db";
    leave_closed(path, "mine", 20);
    // 2027-01-15 08:00 UTC, the base for the dates in the names below.
    const std::int64_t start = 1'800'000'000;
    EXPECT_FALSE(newest_copy(path));
    // Each value_or gives the opposite of what is expected, so an error fails the check just as a
    // wrong answer does.
    EXPECT_EQ(keep_recent_copy(path, start).value_or(false), true);
    // One second short of a day makes no copy; the full day in the next call does.
    EXPECT_EQ(keep_recent_copy(path, start + DAY - 1).value_or(true), false);
    EXPECT_EQ(keep_recent_copy(path, start + DAY).value_or(false), true);
    EXPECT_EQ(keep_recent_copy(path, start + 3 * DAY).value_or(false), true);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(copies_dir(path))) names.push_back(entry.path().filename());
    // Directory iteration has no set order.
    std::sort(names.begin(), names.end());
    // Copies were made on the 15th, 16th and 18th; the third pushed out the oldest.
    EXPECT_EQ(names, (std::vector<std::string>{"quillmoor-20270116-080000.db", "quillmoor-20270118-080000.db"}));
    auto copy = newest_copy(path);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->taken, "2027-01-18 08:00 UTC");

    overwrite_at(path, fs::file_size(path) - 4 * 4096, std::string(4096, '\0'));
    ASSERT_EQ(inspect_catalogue(path)->fault, CatalogueFault::Damaged);
    // Two days have passed since the copy of the 18th, so it is the damage and not the daily limit
    // that prevents this one.
    EXPECT_EQ(keep_recent_copy(path, start + 5 * DAY).value_or(true), false) << "a damaged file is not copied";
    EXPECT_EQ(newest_copy(path)->path, copy->path);

    // Moves the damaged file away first, because restore_copy refuses while a catalogue is in
    // place.
    auto kept = set_aside(path, SetAside::Catalogue, "damaged", start + 5 * DAY);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->filename(), "quillmoor-damaged-20270120-080000.db");
    ASSERT_TRUE(restore_copy(path, *copy));
    EXPECT_EQ(inspect_catalogue(path)->fault, CatalogueFault::None);
    EXPECT_EQ(owners_in(path), "mine");
    EXPECT_TRUE(fs::exists(copy->path)) << "the copy stays for another time";
    // The catalogue now in the way is the one the first restore put there.
    EXPECT_FALSE(restore_copy(path, *copy)) << "never over a catalogue in place";
}

// The seal at quit takes the writer for good, as the process then ends: the
// handles here are never destroyed for the same reason.
TEST(CatalogueSeal, TheLastProcessSealsTheLogAndAnotherStillUsingItKeepsItRunning) {
    for (bool another_process : {false, true}) {
        TempDir dir;
        auto path = dir / "quillmoor.db";
        auto* db = new Database(Database::open(path).value());
        write_rows(*db, "mine", 20);
        std::optional<quillmoor::platform::sys::Fd> other;
        // A shared hold on the users file, taken through a separate descriptor, plays the other
        // process. It lives until the end of this round, so it is still held when the seal is
        // tried.
        if (another_process) other = quillmoor::platform::sys::hold_shared_use(log_users_path(path).string()).value();
        db->seal_for_exit(std::chrono::seconds(1));
        auto mark = read_file(log_mark_path(path).string());
        // The mark starts with "sealed " only when nobody else holds the file.
        EXPECT_EQ(mark.starts_with("sealed "), !another_process) << mark;
        EXPECT_EQ(unchanged_since_seal(path), !another_process);
        // Sealed or still running, the mark has to go on matching the catalogue's own log.
        EXPECT_EQ(inspect_catalogue(path)->fault, CatalogueFault::None);
        EXPECT_EQ(owners_in(path), "mine");
    }
}
