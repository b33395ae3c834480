/*
 * Exercises what happens at startup when the catalogue database can't be trusted, and how a failed
 * start is explained. The fixtures write real databases, then damage one or place another
 * database's log beside it. settle_catalogue inspects the result and, if something is wrong, puts
 * the problem to a callback, which here records it and gives a prepared answer. The tests then
 * compare the files on disk with that choice: a damaged catalogue must survive byte for byte, in
 * place or under its new name. The last test maps causes to the words shown to the user.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "helpers/fs_fixtures.hpp"
#include "helpers/temp_dir.hpp"
#include "persistence/db/database.hpp"
#include "persistence/db/log_mark.hpp"
#include "shell/catalogue_recovery.hpp"
#include "shell/startup_failure.hpp"

using namespace quillmoor;
using namespace quillmoor::shell;
using persistence::Connection;
using persistence::DbResult;
using persistence::store::CatalogueFault;
using persistence::store::Database;
using quillmoor::testing::read_file;
using quillmoor::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// The connection closes when this returns, so callers can work on the files afterwards. A failed
// ASSERT leaves only this function, not the test that called it.
void write_owner(const fs::path& catalogue, const std::string& owner, int rows) {
    auto db = Database::open(catalogue);
    ASSERT_TRUE(db) << db.error().display();
    auto written = db->with_connection_mut([&](Connection& c) -> DbResult<void> {
        TRY(c.execute_batch("CREATE TABLE IF NOT EXISTS mine (owner TEXT, filler TEXT)"));
        for (int i = 0; i < rows; ++i) TRY(c.execute("INSERT INTO mine VALUES (?1, ?2)", owner, std::string(500, 'x')));
        return {};
    });
    ASSERT_TRUE(written) << written.error().display();
}

// An error is returned as text in place of the owner, so a failed comparison shows the reason. All
// rows written by one call carry the same owner, so it doesn't matter which row is read.
std::string owner_of(const fs::path& catalogue) {
    auto db = Database::open(catalogue);
    if (!db) return db.error().display();
    auto owner =
        db->with_connection([](Connection& c) { return c.query_value<std::string>("SELECT owner FROM mine"); });
    return owner ? *owner : owner.error().display();
}

// The catalogue folder after a run: "mine" in the catalogue, a copy taken
// by maintenance, then one page of the catalogue zeroed.
struct DamagedFolder {
    TempDir dir;
    fs::path catalogue = dir / "quillmoor.db";
    std::string damaged;

    explicit DamagedFolder(bool with_copy) {
        // 300 rows with 500 characters of filler make at least 150,000 bytes, well over the 32,768
        // that the damage below counts back from the end.
        write_owner(catalogue, "mine", 300);
        if (with_copy) {
            // The copy is taken while the catalogue is still sound. An error and a plain false
            // both fail here.
            EXPECT_TRUE(persistence::store::keep_recent_copy(catalogue, 1'800'000'000).value_or(false));
        }
        // Opening for reading as well as writing keeps the existing content, where writing alone
        // would empty the file.
        std::fstream file(catalogue, std::ios::in | std::ios::out | std::ios::binary);
        // With pages of 4096 bytes this is the start of the eighth page from the end, so exactly
        // one page is zeroed and the file keeps its length.
        file.seekp(static_cast<std::streamoff>(fs::file_size(catalogue) - 8 * 4096));
        file.write(std::string(4096, '\0').data(), 4096);
        // Closing writes out what is buffered, so the bytes remembered next are the damaged ones.
        file.close();
        damaged = read_file(catalogue.string());
    }
};

struct Recorder {
    std::vector<CatalogueProblem> asked;
    RecoveryChoice answer;
    // The returned function points back to this recorder, which therefore has to outlive every use
    // of it.
    RecoveryAsker asker() {
        return [this](const CatalogueProblem& problem) {
            asked.push_back(problem);
            return answer;
        };
    }
};

} // namespace

TEST(CatalogueRecovery, ADamagedCatalogueIsKeptAsideUntouchedWhateverIsChosen) {
    struct Case {
        RecoveryChoice choice;
        bool with_copy;
        CatalogueReady ready;
        // After StartFresh nothing stands at the catalogue's path: the damaged file has been moved
        // away, and settle_catalogue doesn't create a new one itself.
        const char* owner_after; // nullptr: no catalogue in place
    } cases[] = {
        {RecoveryChoice::Quit, true, CatalogueReady::Quit, nullptr},
        {RecoveryChoice::StartFresh, false, CatalogueReady::Open, nullptr},
        {RecoveryChoice::RestoreCopy, true, CatalogueReady::Open, "mine"},
        {RecoveryChoice::RestoreCopy, false, CatalogueReady::Quit, nullptr}, // not offered: nothing done
    };
    for (const auto& c : cases) {
        DamagedFolder folder(c.with_copy);
        Recorder recorder{{}, c.choice};
        auto ready = settle_catalogue(folder.catalogue, recorder.asker());
        ASSERT_TRUE(ready) << ready.error().message;
        EXPECT_EQ(*ready, c.ready);
        // One question per run; the count also guards the access to the first entry.
        ASSERT_EQ(recorder.asked.size(), 1u);
        const auto& problem = recorder.asked[0];
        EXPECT_EQ(problem.fault, CatalogueFault::Damaged);
        EXPECT_FALSE(problem.finding.empty());
        // The problem offers a copy only when there is one, and choosing RestoreCopy without it
        // ends like Quit.
        EXPECT_EQ(problem.copy.has_value(), c.with_copy);
        EXPECT_EQ(problem.kept_as.parent_path(), folder.dir.path());
        EXPECT_TRUE(problem.kept_as.filename().string().starts_with("quillmoor-damaged-"));

        // The name in kept_as is already chosen when the question is put, but nothing has moved
        // yet, so after Quit no file may exist under it.
        if (c.ready == CatalogueReady::Quit) {
            EXPECT_EQ(read_file(folder.catalogue.string()), folder.damaged) << "left as it was";
            EXPECT_FALSE(fs::exists(problem.kept_as));
            continue;
        }
        EXPECT_EQ(read_file(problem.kept_as.string()), folder.damaged) << "kept byte for byte";
        if (c.owner_after)
            EXPECT_EQ(owner_of(folder.catalogue), c.owner_after);
        else
            EXPECT_FALSE(fs::exists(folder.catalogue));
    }
}

TEST(CatalogueRecovery, AForeignLogIsSetAsideAndTheCatalogueOpensAsLastSaved) {
    TempDir dir, other;
    auto catalogue = dir / "quillmoor.db";
    write_owner(catalogue, "mine", 20);
    // Sealing comes after the last write to this catalogue and before the other log is put beside
    // it.
    persistence::store::mark_log_sealed(catalogue);
    auto theirs = Database::open(other / "quillmoor.db");
    ASSERT_TRUE(theirs);
    (void)theirs->with_connection_mut([](Connection& c) {
        return c.execute_batch("CREATE TABLE mine (owner TEXT); INSERT INTO mine VALUES ('theirs');");
    });
    // The other database is still open here, because SQLite normally folds a log in and deletes it
    // when the last connection closes.
    fs::copy_file(persistence::store::log_path(other / "quillmoor.db"), persistence::store::log_path(catalogue));

    Recorder recorder{{}, RecoveryChoice::OpenWithout};
    auto ready = settle_catalogue(catalogue, recorder.asker());
    ASSERT_TRUE(ready) << ready.error().message;
    EXPECT_EQ(*ready, CatalogueReady::Open);
    ASSERT_EQ(recorder.asked.size(), 1u);
    EXPECT_EQ(recorder.asked[0].fault, CatalogueFault::ForeignLog);
    EXPECT_TRUE(fs::exists(recorder.asked[0].kept_as));
    // The other log holds a table of the same name with the owner "theirs", so reading "mine"
    // shows that none of it was applied.
    EXPECT_EQ(owner_of(catalogue), "mine");
}

TEST(CatalogueRecovery, ASoundCatalogueOpensWithoutAQuestion) {
    TempDir dir;
    auto catalogue = dir / "quillmoor.db";
    Recorder recorder{{}, RecoveryChoice::Quit};
    // The folder is still empty at this point: a catalogue that doesn't exist yet counts as sound.
    // The fallback value is Quit, so an error fails the comparison too.
    EXPECT_EQ(settle_catalogue(catalogue, recorder.asker()).value_or(CatalogueReady::Quit), CatalogueReady::Open);
    write_owner(catalogue, "mine", 5);
    EXPECT_EQ(settle_catalogue(catalogue, recorder.asker()).value_or(CatalogueReady::Quit), CatalogueReady::Open);
    EXPECT_TRUE(recorder.asked.empty());
}

TEST(StartupFailure, SaysWhatFailedWhereAndWhatToDo) {
    // The cause is recognised by its wording, and three different messages lead to the same advice
    // about writing. "Failed to create the menu bar" starts like the message about /data/qm but
    // gets the general advice, so those opening words can't be what decides.
    struct Case {
        const char* cause;
        const char* what;
        const char* advice_starts;
    } cases[] = {
        {"database or disk is full", "Quillmoor could not start: the disk that holds its catalogue is full",
         "Free some space on the disk that holds /data/qm"},
        {"Failed to create /data/qm: Read-only file system (os error 30)",
         "Quillmoor could not start: it cannot write its catalogue", "Make /data/qm and the files in it writable"},
        {"attempt to write a readonly database", "Quillmoor could not start: it cannot write its catalogue",
         "Make /data/qm"},
        {"unable to open database file", "Quillmoor could not start: it cannot write its catalogue", "Make /data/qm"},
        {"Failed to create the menu bar", "Quillmoor could not start", "Start Quillmoor again."},
    };
    for (const auto& c : cases) {
        auto failure = describe_startup_failure(c.cause, "/data/qm");
        EXPECT_EQ(failure.what, c.what) << c.cause;
        // The original cause and the folder are passed on unchanged beside the friendlier text.
        EXPECT_EQ(failure.cause, c.cause);
        EXPECT_EQ(failure.where, "/data/qm");
        EXPECT_TRUE(failure.advice.starts_with(c.advice_starts)) << failure.advice;
    }
}
