// The thumbnail helper with the desktop's thumbnailers: the installed ones
// for office documents and fonts, and entries of the test's own in a private
// $XDG_DATA_HOME.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "helpers/archive_fixtures.hpp"
#include "helpers/temp_dir.hpp"
#include "image_fixtures.hpp"
#include "platform/child_process.hpp"

namespace {

using namespace std::chrono_literals;
using namespace quillmoor::testing;
namespace child = quillmoor::platform::child;
namespace fs = std::filesystem;

// Has to be installed at this path on the machine that runs the tests.
constexpr const char* DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A scene of its own: XDG_DATA_HOME and TMPDIR inside the test's folder.
struct ThumbnailerScene {
    // Declared first because the three paths below are built from it, and members are initialised
    // in the order of their declaration.
    TempDir dir;
    fs::path data_home = dir / "data";
    fs::path entries = data_home / "thumbnailers";
    fs::path temp = dir / "tmp";

    ThumbnailerScene() {
        fs::create_directories(entries);
        fs::create_directories(temp);
    }

    void add_entry(const std::string& name, const std::string& mime_type, const std::string& exec,
                   const std::string& try_exec = {}) const {
        // The values go in as they are, without escaping, so callers write Exec with the percent
        // codes of the entry format. The file name matters too: the helper's error messages name
        // the entry by it. The stream closes when the method returns, before a run can look for
        // the entry.
        std::ofstream out(entries / name);
        out << "[Thumbnailer Entry]\n";
        // Left out when empty, so the other entries carry no such key at all.
        if (!try_exec.empty()) out << "TryExec=" << try_exec << "\n";
        out << "Exec=" << exec << "\nMimeType=" << mime_type << ";\n";
    }

    child::ChildRun vistrel(const std::string& input, const std::string& output) const {
        // env sets the two variables for the helper alone and then becomes the helper, so the
        // test's own environment stays as it is, and the exit code and texts are the helper's.
        auto run = child::run_child(
            "/usr/bin/env",
            {"XDG_DATA_HOME=" + data_home.string(), "TMPDIR=" + temp.string(), QM_VISTREL_PATH, input, output, "64"},
            60s);
        EXPECT_TRUE(run);
        return run.value_or(child::ChildRun{});
    }

    // What the runs left in the private temporary folder.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        // This has to be the folder name the helper uses under TMPDIR, user id included, because a
        // folder that does not exist also gives an empty list.
        fs::path private_dir = temp / fmt::format("quillmoor-{}", ::getuid());
        // With an error code the iterator does not throw when the folder is missing but starts at
        // its end, so a run that never made the folder counts as leaving nothing.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(private_dir, ec)) names.push_back(entry.path().filename());
        return names;
    }
};

// The type the file manager (and the helper) give a file.
std::string mime_type_of(const fs::path& file) {
    // Asking GIO instead of writing the types down keeps the test's entries in step with the MIME
    // database of the machine. A failed query leaves the type empty.
    GFile* handle = g_file_new_for_path(file.c_str());
    GFileInfo* info =
        g_file_query_info(handle, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    std::string type;
    if (info) {
        // The content type belongs to info, so info is released after it was used. The MIME string
        // is a new allocation, copied into type before it is freed.
        gchar* mime = g_content_type_get_mime_type(g_file_info_get_content_type(info));
        type = mime;
        g_free(mime);
        g_object_unref(info);
    }
    g_object_unref(handle);
    return type;
}

// An OpenDocument text: a zip whose embedded preview is Thumbnails/thumbnail.png.
void write_odt(const fs::path& path, const fs::path& thumbnail_png) {
    // The mimetype member comes first and uncompressed, as OpenDocument requires, so that the type
    // can be recognised from the first bytes of the zip. Both paths are put between single quotes
    // in the script and must not contain one.
    run_python(fmt::format(R"(import zipfile
with zipfile.ZipFile('{0}', 'w') as z:
    z.writestr(zipfile.ZipInfo('mimetype'), 'application/vnd.oasis.opendocument.text')
    z.writestr('META-INF/manifest.xml', '<?xml version="1.0"?><manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"><manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/></manifest:manifest>')
    z.writestr('content.xml', '<?xml version="1.0"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"/>')
    z.write('{1}', 'Thumbnails/thumbnail.png')
)",
                           path.string(), thumbnail_png.string()));
}

} // namespace

TEST(VistrelThumbnailers, OfficeDocumentsAndFontsGetTheDesktopsThumbnails) {
    // No entry is added in this test, so both cases need a suitable thumbnailer installed on the
    // machine and fail without one.
    ThumbnailerScene scene;
    auto preview = scene.dir / "preview.png";
    // Scaled by 64/200, the height of 50 becomes 16, a shape that tells the embedded preview from
    // a page drawn in some other way.
    write_image(preview.string(), 200, 50, "png");
    auto odt = scene.dir / "letter.odt";
    write_odt(odt, preview);

    struct Case {
        fs::path input;
        std::pair<int, int> size;
    };
    // The document's own 4:1 preview, scaled to fit; the font drawn in the square.
    for (const auto& [input, size] : std::vector<Case>{{odt, {64, 16}}, {DEJAVU_SANS, {64, 64}}}) {
        auto output = scene.dir / (input.filename().string() + ".png");
        auto run = scene.vistrel(input, output);
        EXPECT_EQ(run.code, 0) << input << ": " << run.errors;
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(image_type(output), "png") << input;
        EXPECT_EQ(image_size(output), size) << input;
    }
    EXPECT_EQ(scene.leftovers(), std::vector<std::string>{});
}

TEST(VistrelThumbnailers, TheUsersEntriesComeFirstAndFailuresAreReported) {
    ThumbnailerScene scene;
    auto preview = scene.dir / "preview.png";
    write_image(preview.string(), 200, 50, "png");
    auto own_picture = scene.dir / "own.png";
    // A size of its own tells which thumbnailer ran: 30 by 30 from the user's entry, 64 by 16 from
    // the document's preview. It is below 64, so it is not scaled either.
    write_image(own_picture.string(), 30, 30, "png");
    auto odt = scene.dir / "letter.odt", table = scene.dir / "table.csv", notes = scene.dir / "notes.txt";
    write_odt(odt, preview);
    std::ofstream(table) << "a,b\n1,2\n";
    std::ofstream(notes) << "just words\n";

    // Ours in place of the installed office thumbnailer, one that fails, one that cannot run.
    scene.add_entry("mine.thumbnailer", mime_type_of(odt), "/bin/cp " + own_picture.string() + " %o");
    // In an Exec line %%i stands for a literal %i, while the last %i becomes the input path, which
    // the shell gets as its first argument. The message below therefore ends in "cannot draw %i",
    // which shows that the escape was honoured and that the error output and exit status reach the
    // report.
    scene.add_entry("failing.thumbnailer", mime_type_of(table),
                    R"(/bin/sh -c "echo cannot draw %%i >&2; exit 3" sh %i)");
    // The command itself could run, but TryExec names a program that does not exist, so the entry
    // is passed over and the answer is the same as with no entry for this type.
    scene.add_entry("absent.thumbnailer", mime_type_of(notes), "/bin/cp %i %o", "/no/such/program");

    auto drawn = scene.vistrel(odt, scene.dir / "odt.png");
    EXPECT_EQ(drawn.code, 0) << drawn.errors;
    EXPECT_EQ(image_size((scene.dir / "odt.png").string()), std::make_pair(30, 30));

    struct Case {
        fs::path input;
        std::string errors;
    };
    for (const auto& [input, errors] :
         std::vector<Case>{{table, "thumbnail error: failing.thumbnailer failed with exit status 3: cannot draw %i\n"},
                           {notes, fmt::format("thumbnail error: no thumbnailer for {}\n", mime_type_of(notes))}}) {
        auto output = scene.dir / "failed.png";
        auto run = scene.vistrel(input, output);
        EXPECT_EQ(run.code, 1) << input;
        EXPECT_EQ(run.errors, errors);
        // Both cases use one output path, which works because neither may leave a file there.
        EXPECT_FALSE(fs::exists(output));
    }
    EXPECT_EQ(scene.leftovers(), std::vector<std::string>{});
}

TEST(VistrelThumbnailers, AThumbnailerThatHangsIsStoppedWithinTheHelpersTime) {
    ThumbnailerScene scene;
    auto source = scene.dir / "stuck.c";
    std::ofstream(source) << "int main(void) { return 0; }\n";
    // Sleeps ten times longer than the 60 seconds scene.vistrel allows, so an exit code of 1 with
    // a message can come only from the helper stopping the thumbnailer itself.
    scene.add_entry("slow.thumbnailer", mime_type_of(source), "sleep 600");

    auto output = scene.dir / "out.png";
    auto run = scene.vistrel(source, output);
    EXPECT_EQ(run.code, 1);
    // Names the entry, unlike the bare "timed out" the helper prints when its own limit ends it.
    EXPECT_EQ(run.errors, "thumbnail error: slow.thumbnailer timed out\n");
    EXPECT_FALSE(fs::exists(output));
    // The private folder has to be emptied after a stopped thumbnailer as well, not just after one
    // that ended by itself.
    EXPECT_EQ(scene.leftovers(), std::vector<std::string>{});
}
