// The thumbnail helper run as the real program, as the main program runs it.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"
#include "image_fixtures.hpp"
#include "platform/child_process.hpp"

namespace {

using namespace std::chrono_literals;
using namespace quillmoor::testing;
namespace child = quillmoor::platform::child;

// A run that could not be made fails the test here, yet callers still get an empty ChildRun to
// compare, so nothing reads a missing value. The default of 60 seconds is longer than the helper's
// own limit, so a stuck helper ends by itself and its message can be checked.
child::ChildRun vistrel(const std::vector<std::string>& args, std::chrono::seconds limit = 60s) {
    auto run = child::run_child(QM_VISTREL_PATH, args, limit);
    EXPECT_TRUE(run);
    return run.value_or(child::ChildRun{});
}

TEST(Vistrel, RefusesWrongArgumentCounts) {
    // None, two and four arguments: one case below the required three, one just below it and one
    // just above.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"a", "b"}, {"a", "b", "64", "d"}}) {
        auto run = vistrel(args);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.errors, "usage: vistrel <input-path> <output-path> <max-size>\n");
        EXPECT_EQ(run.output, "");
    }
}

TEST(Vistrel, ReadsMaxSizeAsTheCLibraryDoesAndRefusesTheRest) {
    TempDir dir;
    auto input = (dir / "in.png").string();
    // The width is the longer side and exceeds each accepted size below, so the width of the
    // thumbnail shows which number was read from the text.
    write_image(input, 400, 200, "png");
    struct Case {
        std::string text;
        bool accepted;
        int width;
    };
    // Fractions, exponents and hexadecimal are accepted: 64.5 is cut to 64, 1e2 gives 100 and 0x40
    // gives 64. Zero, negative numbers, NaN, empty text and a space on either side are refused.
    for (const auto& [text, accepted, width] : std::vector<Case>{{"0", false, 0},
                                                                 {"-5", false, 0},
                                                                 {" 64", false, 0},
                                                                 {"64 ", false, 0},
                                                                 {"nan", false, 0},
                                                                 {"", false, 0},
                                                                 {"abc", false, 0},
                                                                 {"64.5", true, 64},
                                                                 {"1e2", true, 100},
                                                                 {"0x40", true, 64}}) {
        auto output = (dir / "out.png").string();
        // All cases share one output path, so a thumbnail from an earlier case would otherwise be
        // taken for this one's. Removing a file that is not there is no error.
        std::filesystem::remove(output);
        auto run = vistrel({input, output, text});
        if (accepted) {
            EXPECT_EQ(run.code, 0) << text << run.errors;
            EXPECT_EQ(image_size(output).first, width) << text;
        } else {
            EXPECT_EQ(run.code, 1) << text;
            // The text comes back exactly as given, spaces included; for the empty argument the
            // line ends right after the colon and its space.
            EXPECT_EQ(run.errors, "invalid max-size: " + text + "\n");
            EXPECT_FALSE(std::filesystem::exists(output));
        }
    }
}

// Images shrink to fit the square and keep their shape; small ones are not
// enlarged; a PDF's first page is drawn to fit.
TEST(Vistrel, WritesPngThumbnailsOfImagesAndPdfs) {
    TempDir dir;
    write_image((dir / "wide.png").string(), 400, 200, "png");
    write_image((dir / "photo.jpg").string(), 300, 600, "jpeg");
    write_image((dir / "small.png").string(), 20, 10, "png");
    write_pdf((dir / "doc.pdf").string(), 3, 200, 100);
    struct Case {
        std::string input;
        std::pair<int, int> size;
    };
    // The longer side becomes 64 and the other follows: 400 by 200 is scaled by 64/400 to 64 by
    // 32, and 300 by 600 by 64/600 to 32 by 64. The 20 by 10 image already fits.
    for (const auto& [input, size] : std::vector<Case>{
             {"wide.png", {64, 32}}, {"photo.jpg", {32, 64}}, {"small.png", {20, 10}}, {"doc.pdf", {64, 32}}}) {
        auto output = (dir / (input + ".thumb.png")).string();
        auto run = vistrel({(dir / input).string(), output, "64"});
        EXPECT_EQ(run.code, 0) << input << run.errors;
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.output, "");
        // The output is PNG whatever the input was, also for the JPEG and the PDF.
        EXPECT_EQ(image_type(output), "png") << input;
        EXPECT_EQ(image_size(output), size) << input;
    }
}

TEST(Vistrel, ReplacesAnExistingOutputAndLeavesNoTemporaryFiles) {
    TempDir dir;
    auto input = (dir / "in.png").string(), output = (dir / "out.png").string();
    write_image(input, 100, 100, "png");
    // These bytes are no image, so reading a size of 50 by 50 below proves that the content was
    // replaced.
    std::ofstream(output) << "old";
    auto run = vistrel({input, output, "50"});
    EXPECT_EQ(run.code, 0) << run.errors;
    EXPECT_EQ(image_size(output), std::make_pair(50, 50));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
    // Just in.png and out.png. The directory iterator also yields hidden names, so a temporary
    // file beside the output would be counted even with a leading dot.
    EXPECT_EQ(names.size(), 2u);
}

TEST(Vistrel, ReportsFilesWithoutThumbnailAndUnwritableOutputs) {
    TempDir dir;
    auto text = (dir / "notes.txt").string(), image = (dir / "in.png").string();
    std::ofstream(text) << "just words";
    write_image(image, 10, 10, "png");
    struct Case {
        std::string input, output, message_start;
    };
    // A missing input and one that is no picture share the same opening words, while a good image
    // with no folder to write into is reported as a failed write. Just the opening and the line
    // end are compared, as the middle depends on the cause.
    for (const auto& [input, output, start] :
         std::vector<Case>{{(dir / "missing.png").string(), (dir / "o1.png").string(), "thumbnail error: "},
                           {text, (dir / "o2.png").string(), "thumbnail error: "},
                           {image, (dir / "no-such-folder" / "o3.png").string(), "write failed: "}}) {
        auto run = vistrel({input, output, "64"});
        EXPECT_EQ(run.code, 1) << input;
        EXPECT_TRUE(run.errors.starts_with(start)) << run.errors;
        EXPECT_TRUE(run.errors.ends_with("\n"));
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

// A file that never answers (a FIFO with no writer blocks the reader) ends
// the helper after its own 20 seconds.
TEST(Vistrel, GivesUpAfterItsTimeLimit) {
    TempDir dir;
    auto fifo = (dir / "stuck.png").string(), output = (dir / "out.png").string();
    // Asserted, because without the FIFO the helper would fail at once on a missing file and the
    // rest would test something else.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto start = std::chrono::steady_clock::now();
    // The 120 seconds given to run_child lie far beyond the helper's own limit, so an ending of
    // Exited with code 1 means that the helper stopped itself and was not stopped from outside.
    auto run = vistrel({fifo, output, "64"}, 120s);
    EXPECT_EQ(run.ending, child::Ending::Exited);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.errors, "timed out\n");
    // One second of slack below the 20. The lower bound shows that the helper really waited on the
    // FIFO instead of failing early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 19s);
    EXPECT_FALSE(std::filesystem::exists(output));
}

} // namespace
