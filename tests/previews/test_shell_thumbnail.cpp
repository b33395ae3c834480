/*
 * Checks how a thumbnail is made by a separate helper program and then kept in the preview folder.
 * Fixture supplies what the generator needs through setup(): where the helper is, where results go
 * and how long a run may take. Tests use the real helper, or replace it with a shell script that
 * logs its runs and then delegates or fails in a chosen way. Cache hits are seen from the run
 * count, and failures from the message and the empty folder.
 */
#include "previews/thumbnails/shell_thumbnail.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"
#include "image_fixtures.hpp"
#include "previews/files/preview_dir.hpp"
#include "previews/thumbnails/thumbnail_name.hpp"

namespace {

using namespace std::chrono_literals;
using namespace quillmoor::testing;
namespace thumbnails = quillmoor::previews::thumbnails;
namespace fs = std::filesystem;

// A preview folder below a temp data folder and a helper the test chooses.
struct Fixture {
    // Declared first because data is built from it during initialization.
    TempDir dir;
    fs::path data = dir / "data";
    fs::path helper = QM_VISTREL_PATH;
    std::chrono::milliseconds limit = thumbnails::HELPER_TIME_LIMIT;

    // The callbacks hold this, so the Fixture must outlive the setup. They read the helper when
    // called, whereas the time limit is copied here.
    thumbnails::ThumbnailSetup setup() const {
        return {.locate_helper = [this]() -> std::expected<fs::path, std::string> { return helper; },
                .preview_dir = [this] { return quillmoor::previews::files::get_preview_temp_dir(data); },
                .time_limit = limit};
    }
    // Throws if the preview folder does not exist, so call it after a request that has created it.
    // The order of the names is not defined.
    std::vector<std::string> cache_files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(data / "preview-temp")) names.push_back(e.path().filename());
        return names;
    }
    // A stub helper that counts its runs in runs.log before doing `body`.
    void stub(const std::string& body) {
        // The log path stands in single quotes in the script, so the temp path must not contain
        // one.
        helper = write_script((dir / "stub.sh").string(), "echo run >> '" + (dir / "runs.log").string() + "'\n" + body);
    }
    // A log that was never written cannot be opened, and the loop then counts zero runs.
    int runs() const {
        std::ifstream in(dir / "runs.log");
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }
};

TEST(ShellThumbnail, RendersOnceAndAnswersTheCacheWhileTheFileIsUnchanged) {
    Fixture f;
    auto image = (f.dir / "photo.png").string();
    write_image(image, 300, 150, "png");
    // The script hands its arguments on to the real helper, so runs are counted and the images are
    // still real.
    f.stub("exec '" + std::string(QM_VISTREL_PATH) + "' \"$@\"");

    auto first = thumbnails::generate_shell_thumbnail(f.setup(), image, 128);
    ASSERT_TRUE(first) << first.error();
    // The longer edge is scaled to the limit and the ratio kept: 150 * 128 / 300 = 64.
    EXPECT_EQ(image_size(*first), std::make_pair(128, 64));
    EXPECT_TRUE(fs::path(*first).filename().string().starts_with("shellthumb_"));
    auto again = thumbnails::generate_shell_thumbnail(f.setup(), image, 128);
    EXPECT_EQ(again, first);
    EXPECT_EQ(f.runs(), 1);

    // The requested size is part of the name, so this is a second file and a second run.
    auto larger = thumbnails::generate_shell_thumbnail(f.setup(), image, 512);
    ASSERT_TRUE(larger);
    EXPECT_NE(*larger, *first);

    write_image(image, 300, 160, "png"); // new size and time: a new name, a new run
    auto changed = thumbnails::generate_shell_thumbnail(f.setup(), image, 128);
    ASSERT_TRUE(changed);
    EXPECT_NE(*changed, *first);
    // Three runs: size 128, size 512, and 128 again for the changed image. The thumbnail of the
    // old image stays in the folder, hence three files.
    EXPECT_EQ(f.runs(), 3);
    EXPECT_EQ(f.cache_files().size(), 3u);
}

TEST(ShellThumbnail, ALinkAndItsTargetShareOneName) {
    Fixture f;
    auto image = (f.dir / "photo.png").string();
    write_image(image, 10, 10, "png");
    fs::create_symlink(image, f.dir / "link.png");
    // The link is resolved before the name is made, so both requests lead to the same cache file.
    auto direct = thumbnails::generate_shell_thumbnail(f.setup(), image, 64);
    auto linked = thumbnails::generate_shell_thumbnail(f.setup(), (f.dir / "link.png").string(), 64);
    ASSERT_TRUE(direct);
    EXPECT_EQ(linked, direct);
}

TEST(ShellThumbnail, PathComponentsAreHashedAsTheyCompare) {
    auto digest = [](const char* path) {
        quillmoor::support::SipHasher13 h;
        thumbnails::hash_path_components(h, path);
        return h.finish();
    };
    // Doubled slashes, a "." component and a trailing slash do not change the digest. The borders
    // between components do: "/a/bc" and "/ab/c" have the same letters but must differ.
    EXPECT_EQ(digest("/a/b"), digest("/a//b"));
    EXPECT_EQ(digest("/a/b"), digest("/a/./b"));
    EXPECT_EQ(digest("/a/b"), digest("/a/b/"));
    EXPECT_NE(digest("/a/b"), digest("/ab"));
    EXPECT_NE(digest("/a/bc"), digest("/ab/c"));
}

// Every way the helper can fail leaves no file in the cache, so the next
// request tries again instead of handing out something broken.
TEST(ShellThumbnail, HelperFailuresBecomeMessagesAndLeaveNoCacheFile) {
    struct Case {
        std::string name, body, message;
    };
    // Text on stderr is trimmed and put into the message; a killed helper wrote none, so nothing
    // follows the colon. Exit code 0 is not enough, as the output file, the helper's second
    // argument, must also hold an image. The hanging script uses exec, so the sleep is the started
    // process itself and no child of it.
    for (const auto& [name, body, message] :
         std::vector<Case>{{"status", "printf '  thumbnail error: no preview  \\n' >&2; exit 1",
                            "No thumbnail available: thumbnail error: no preview"},
                           {"signal", "kill -KILL $$", "No thumbnail available: "},
                           {"silent success", "exit 0", "Thumbnail helper produced no output"},
                           {"garbage", "printf 'not a png' > \"$2\"; exit 0", "Thumbnail helper produced no output"},
                           {"hang", "exec sleep 30", "Thumbnail generation timed out"}}) {
        Fixture f;
        // Short enough to end the 30-second sleep early, but the other scripts must finish within
        // it too.
        f.limit = 500ms;
        auto image = (f.dir / "photo.png").string();
        write_image(image, 10, 10, "png");
        f.stub(body);
        auto result = thumbnails::generate_shell_thumbnail(f.setup(), image, 64);
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error(), message) << name;
        EXPECT_TRUE(f.cache_files().empty()) << name;
    }
}

TEST(ShellThumbnail, NamesMissingFilesHelpersAndRefusedSizes) {
    Fixture f;
    auto image = (f.dir / "photo.png").string();
    write_image(image, 10, 10, "png");
    EXPECT_EQ(thumbnails::generate_shell_thumbnail(f.setup(), (f.dir / "gone.png").string(), 64).error(),
              "File not found");
    EXPECT_EQ(thumbnails::generate_shell_thumbnail(f.setup(), image, 0).error(),
              "No thumbnail available: invalid max-size: 0");
    // With a valid image and size, the request gets as far as starting the helper, and the system
    // error is passed on.
    f.helper = f.dir / "missing-helper";
    EXPECT_EQ(thumbnails::generate_shell_thumbnail(f.setup(), image, 64).error(),
              "Thumbnail helper failed: No such file or directory (os error 2)");
    auto text = (f.dir / "notes.txt").string();
    std::ofstream(text) << "words";
    // Back to the real helper, whose own complaint about a text file is wanted here.
    f.helper = QM_VISTREL_PATH;
    EXPECT_TRUE(thumbnails::generate_shell_thumbnail(f.setup(), text, 64)
                    .error()
                    .starts_with("No thumbnail available: thumbnail error: "));
}

} // namespace
