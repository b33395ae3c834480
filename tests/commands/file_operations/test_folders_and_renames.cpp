/*
 * Exercises the folder and single-file commands end to end: each test lays out files, sends JSON
 * arguments through call, then compares the answer, the tree on disk and the rows in the database.
 * add_file gives a row id as well as a file, while write_file and the fs calls touch the disk
 * only, which lets a test make the two differ on purpose. Many names are near misses, such as Old
 * beside Older, so that a row update that matches too much shows up.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/file_operations/operation_fixture.hpp"
#include "persistence/db/database.hpp"
#include "support/utf8.hpp"

namespace quillmoor::testing {
namespace {

namespace fs = std::filesystem;
using support::json::Json;

class FolderCommands : public OperationFixture {
protected:
    // `into` is the folder that receives the copy, not the copy's own path: Photos sent into root
    // would land at root/Photos.
    Json folder_args(const std::string& folder, const std::string& into) {
        return {{"sourceId", source_id},
                {"folderPath", folder},
                {"destination", {{"type", "local"}, {"path", into}}},
                {"isCloud", false}};
    }
    // Joins both columns into one string, "path < parent_path", so a single comparison checks a
    // folder and its parent link. A database error comes back as an empty list.
    std::vector<std::string> folder_rows() {
        auto rows =
            db().with_connection([&](persistence::Connection& conn) -> persistence::DbResult<std::vector<std::string>> {
                auto stmt = TRY(conn.prepare(
                    "SELECT path || ' < ' || parent_path FROM folders WHERE source_id = ?1 ORDER BY path"));
                TRY(stmt.bind_all(source_id));
                return stmt.collect([](const persistence::Statement& r) { return r.get<std::string>(0); });
            });
        return rows.value_or(std::vector<std::string>{});
    }
};

TEST_F(FolderCommands, CopyIntoItselfIsRefusedAndIntoItsParentNeedsAnAnswer) {
    add_file("Photos/a.jpg");
    add_file("Photos/2024/b.jpg");
    // The target lies inside the folder being copied, so a recursive copy would keep finding its
    // own output.
    EXPECT_EQ(call("copy_folder_to", folder_args(path("Photos"), path("Photos/2024")))["message"],
              "Cannot copy a folder into itself");
    EXPECT_EQ(call("copy_folder_to", folder_args(path("Photos"), root))["message"],
              "Folder 'Photos' already exists at destination");
    auto asked = folder_args(path("Photos"), root);
    // The key decides how a clash is reported: without it the call above gives an error message,
    // while an empty object means "ask me" and brings back the list of conflicts.
    asked["conflictResolutions"] = Json::object();
    auto conflicts = call("copy_folder_to", asked);
    ASSERT_EQ(conflicts["type"], "conflicts");
    EXPECT_EQ(conflicts["conflicts"][0]["destinationPath"], path("Photos"));
    EXPECT_EQ(conflicts["conflicts"][0]["canReplace"], false);
    EXPECT_EQ(conflicts["conflicts"][0]["isFolder"], true);

    // The choice is keyed by the destinationPath that the conflict reported.
    asked["conflictResolutions"] = {{path("Photos"), "keep_both"}};
    // Photos holds two files, yet the count is 1: the folder counts as one item.
    EXPECT_EQ(call("copy_folder_to", asked)["filesProcessed"], 1);
    EXPECT_EQ(read_file(path("Photos (2)/2024/b.jpg")), "x");
    expect_catalogue_matches_disk();
    asked["conflictResolutions"] = {{path("Photos"), "replace"}};
    EXPECT_EQ(call("copy_folder_to", asked)["filesProcessed"], 0) << "replacing a folder with itself does nothing";
}

// Names that are not UTF-8 are skipped by the index; a copied folder's rows
// skip them the same way (its disk copy keeps them).
TEST_F(FolderCommands, ACopiedFolderRecordsNoRowsForNamesThatAreNotUtf8) {
    add_file("Album/a.jpg");
    // The byte 0xFF never occurs in UTF-8. b.jpg below has a valid name of its own, but its full
    // path is invalid through this folder.
    fs::create_directories(path("Album/dir-\xff"));
    write_file(path("Album/dir-\xff/b.jpg"), "x");
    write_file(path("Album/c-\xfe.jpg"), "x");
    fs::create_directories(path("Copies"));
    auto copied = call("copy_folder_to", folder_args(path("Album"), path("Copies")));
    ASSERT_EQ(copied["type"], "success") << copied.dump();
    EXPECT_TRUE(exists_no_follow(path("Copies/Album/dir-\xff/b.jpg")));
    // The valid name must get its row, or a copy that recorded no files at all would pass the
    // catalogue loop below.
    EXPECT_TRUE(id_at(path("Copies/Album/a.jpg")));
    for (const auto& row : folder_rows()) EXPECT_TRUE(support::utf8::is_valid_utf8(row)) << row;
    for (const auto& row : catalogue_paths(source_id)) EXPECT_TRUE(support::utf8::is_valid_utf8(row)) << row;
}

TEST_F(FolderCommands, AMoveInsideTheSourceKeepsRowIdsAndFollowsWithFolderRows) {
    auto a = add_file("Trips/Rome/a.jpg");
    // Rome_old begins with the same letters as the moved folder. Matching rows by the bare prefix
    // "Trips/Rome", without the slash, would move this row too.
    add_file("Trips/Rome_old/c.jpg");
    fs::create_directories(path("Archive"));
    auto moved = call("move_folder_to", folder_args(path("Trips/Rome"), path("Archive")));
    ASSERT_EQ(moved["type"], "success") << moved.dump();
    // The same id shows that the row was updated in place, not deleted and inserted again, so data
    // tied to the id stays with the file.
    EXPECT_EQ(id_at(path("Archive/Rome/a.jpg")), a);
    EXPECT_TRUE(id_at(path("Trips/Rome_old/c.jpg")));
    expect_catalogue_matches_disk();
    EXPECT_EQ(call("move_folder_to", folder_args(root, path("Archive")))["message"],
              "\"Library\" is one of your Sources. Quillmoor won't move it \xE2\x80\x94 to stop using it, remove it "
              "under Sources.");
}

TEST_F(FolderCommands, DeletingFoldersRefusesRootsAndRemovesRows) {
    add_file("Old/a.txt");
    add_file("Old/deep/b.txt");
    add_file("Older/c.txt");
    EXPECT_EQ(call("delete_folder", {{"folderPath", root}})["type"], "source_root");
    EXPECT_EQ(call("delete_folder", {{"folderPath", "/"}})["message"],
              "That is a whole drive, not a folder Quillmoor can delete.");
    EXPECT_EQ(call("delete_folder", {{"folderPath", path("Older/c.txt")}})["type"], "not_a_directory");
    // The same folder is named twice: the first entry deletes it, the second finds nothing there,
    // so one succeeds and one fails.
    auto both = call("delete_folders", {{"folderPaths", {path("Old"), path("Old")}}});
    EXPECT_EQ(both["type"], "partial_success");
    EXPECT_EQ(both["failed"][0]["error"], "Folder not found");
    EXPECT_EQ(catalogue_paths(source_id), std::vector<std::string>{path("Older/c.txt")});
    EXPECT_EQ(stored_count(source_id), 1);
    // Deleting moves the tree to the trash whole, with its subfolders, instead of erasing it.
    EXPECT_TRUE(fs::is_directory(isolated_trash_home() / "Trash" / "files" / "Old" / "deep"));
}

// The accented name is four characters but five bytes in UTF-8, so cutting the old prefix off a
// path by the wrong unit would garble the new one. The siblings go on with a space or a dot, which
// sort just before the slash, so a loose range over paths would catch them as well.
TEST_F(FolderCommands, RenamingAFolderRewritesOnlyItsOwnRows) {
    add_file("Caf\xC3\xA9/a.txt");
    add_file("Caf\xC3\xA9/sub/b.txt");
    add_file("Caf\xC3\xA9 2/c.txt");
    add_file("Caf\xC3\xA9.txt");
    // An empty folder has a folder row but no file rows, so this sibling checks the folders table
    // by itself.
    call("create_folder", {{"parentPath", root}, {"folderName", "Caf\xC3\xA9 x"}});
    auto renamed =
        call("rename_folder", {{"sourceId", source_id}, {"folderPath", path("Caf\xC3\xA9")}, {"newName", "Coffee"}});
    ASSERT_EQ(renamed["type"], "success") << renamed.dump();
    EXPECT_EQ(renamed["newPath"], path("Coffee"));
    expect_catalogue_matches_disk();
    EXPECT_TRUE(id_at(path("Coffee/sub/b.txt")));
    EXPECT_EQ(
        call("rename_folder", {{"sourceId", source_id}, {"folderPath", path("Coffee")}, {"newName", ""}})["message"],
        "Filename cannot be empty");
    EXPECT_EQ(call("rename_folder",
                   {{"sourceId", source_id}, {"folderPath", path("Coffee")}, {"newName", "Caf\xC3\xA9 2"}})["type"],
              "conflict");
}

TEST_F(FolderCommands, CreateFolderRecordsItsRow) {
    auto made = call("create_folder", {{"parentPath", root}, {"folderName", "New"}});
    EXPECT_EQ(made["path"], path("New"));
    // The exact list also shows that the source root has no folder row of its own.
    EXPECT_EQ(folder_rows(), std::vector<std::string>{path("New") + " < " + root});
    EXPECT_EQ(call("create_folder", {{"parentPath", root}, {"folderName", "New"}}).dump(),
              R"({"type":"already_exists"})");
    EXPECT_EQ(call("create_folder", {{"parentPath", root}, {"folderName", "a:b"}})["message"],
              "Filename cannot contain ':'");
    EXPECT_EQ(call("create_folder", {{"parentPath", path("none")}, {"folderName", "x"}})["message"],
              "Parent folder not found: " + path("none"));
}

TEST_F(FolderCommands, RenameFileRefusesTakenNamesAlsoWhenOnlyTheCaseDiffers) {
    auto a = add_file("a.txt", "lower");
    // Needs a file system that tells case apart, since a.txt and A.txt must exist side by side as
    // two files.
    add_file("A.txt", "upper");
    add_file("b.txt", "b");
    auto clash = call("rename_file", {{"fileId", a}, {"newName", "A.txt"}});
    // Comparing the dumped text fixes the order of the keys and rules out extra fields, which
    // looking up single keys would not.
    EXPECT_EQ(clash.dump(), nlohmann::ordered_json({{"type", "conflict"}, {"existingPath", path("A.txt")}}).dump());
    EXPECT_EQ(read_file(path("A.txt")), "upper");
    EXPECT_EQ(call("rename_file", {{"fileId", a}, {"newName", "b.txt"}})["type"], "conflict");
    // Its own name is taken, by itself.
    auto same = call("rename_file", {{"fileId", a}, {"newName", "a.txt"}});
    EXPECT_EQ(same.dump(), nlohmann::ordered_json({{"type", "conflict"}, {"existingPath", path("a.txt")}}).dump());
    auto renamed = call("rename_file", {{"fileId", a}, {"newName", "photo.JPG"}});
    EXPECT_EQ(renamed["newPath"], path("photo.JPG"));
    EXPECT_EQ(id_at(path("photo.JPG")), a);
    expect_catalogue_matches_disk();
    // rfind with position 0 tests only how the text starts. An unknown id is an error of the
    // command itself, so call_raw is used to reach it.
    EXPECT_EQ(call_raw("rename_file", {{"fileId", 999}, {"newName", "x"}}).error().rfind("File not found: ", 0), 0u);
}

// A new name is one name: a path in its place would tell the caller, through
// "conflict", what exists outside the folder, and a NUL would cut it short.
TEST_F(FolderCommands, NewNamesThatArePathsOrHoldANulAreRefusedBeforeAnyLookup) {
    using namespace std::string_literals;
    auto a = add_file("a.txt", "a");
    auto gone = add_file("gone.txt", "g");
    // The row stays while its file is gone. A command that looked at the disk before checking the
    // name would answer differently for this id than for a.
    fs::remove(path("gone.txt"));
    fs::create_directories(path("sub"));
    // A real file just outside the source: joining "../outside.txt" to the folder would find it
    // and answer "conflict".
    write_file(fs::path(root).parent_path() / "outside.txt", "outside");
    const struct {
        // Must be a std::string built with the s suffix. From a plain literal, "b\0.txt" would end
        // at the NUL and arrive as "b", a valid name.
        std::string name;
        std::string message;
    } cases[] = {
        {"../outside.txt", "Filename cannot contain '/'"},
        {"..", "Filename cannot be '.' or '..'"},
        {"sub/a.txt", "Filename cannot contain '/'"},
        {"b\0.txt"s, "Filename cannot contain a NUL character"},
    };
    for (const auto& c : cases) {
        for (auto id : {a, gone}) {
            auto answer = call("rename_file", {{"fileId", id}, {"newName", c.name}});
            EXPECT_EQ(answer.dump(), nlohmann::ordered_json({{"type", "error"}, {"message", c.message}}).dump())
                << c.name;
        }
        EXPECT_EQ(call("create_folder", {{"parentPath", root}, {"folderName", c.name}})["message"], c.message);
        EXPECT_EQ(call("rename_folder",
                       {{"sourceId", source_id}, {"folderPath", path("sub")}, {"newName", c.name}})["message"],
                  c.message);
    }
    EXPECT_EQ(read_file(path("a.txt")), "a");
    EXPECT_TRUE(fs::is_directory(path("sub")));
    // "b" is what the name with the NUL would become if it were cut short on its way to the
    // system.
    EXPECT_FALSE(fs::exists(path("b")));
}

TEST_F(FolderCommands, DroppedItemsAreCopiedAndCatalogued) {
    TempDir outside;
    write_file(outside / "note.txt", "n");
    fs::create_directories(outside / "pack" / "inner");
    // A hidden file two levels down: it must be copied and get a row like the others.
    write_file(outside / "pack" / "inner" / ".env", "e");
    add_file("here.txt", "mine");
    auto answer = call("copy_external_files", {{"sourcePaths",
                                                {(outside / "note.txt").string(), (outside / "pack").string(),
                                                 path("here.txt"), (outside / "missing").string()}},
                                               {"destinationPath", root}});
    EXPECT_EQ(answer["type"], "partial_success");
    // Counts dropped items, not files: note.txt and pack succeed, here.txt and missing fail. The
    // failures keep the order of sourcePaths.
    EXPECT_EQ(answer["filesProcessed"], 2);
    EXPECT_EQ(answer["failed"][0]["path"], path("here.txt"));
    EXPECT_EQ(answer["failed"][1]["error"], "File not found");
    EXPECT_EQ(read_file(path("here.txt")), "mine") << "a file dropped onto itself is never emptied";
    EXPECT_TRUE(id_at(path("pack/inner/.env")));
    // here.txt was there before; note.txt and pack/inner/.env are new.
    EXPECT_EQ(stored_count(source_id), 3);
    // The dropped file's row is named so that the page can select it; a folder's files are not.
    ASSERT_TRUE(id_at(path("note.txt")));
    EXPECT_EQ(answer["newFileIds"], nlohmann::json::array({*id_at(path("note.txt"))}));
}

} // namespace
} // namespace quillmoor::testing
