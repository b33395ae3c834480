/*
 * Pins how expand_exec_line turns an Exec line into an argument list or refuses it with a cause.
 * Both tests run a table of lines against the same field values, whose input path holds spaces, so
 * a value split again after substitution would show.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/desktop_exec_line.hpp"

using quillmoor::platform::expand_exec_line;
using quillmoor::platform::FieldValues;

namespace {

const FieldValues EXEC_VALUES{.input_path = "/in dir/a b.odt",
                              .input_uri = "file:///in%20dir/a%20b.odt",
                              .output_path = "/out/thumbnail.png",
                              .size = "128"};

} // namespace

TEST(DesktopExecLine, SplitsQuotesAndSubstitutesWholeArgumentFieldCodes) {
    struct Case {
        std::string exec;
        std::vector<std::string> argv;
    };
    // Runs of blanks separate arguments without adding empty ones, while an empty pair of quotes
    // does give an empty argument. A doubled percent sign becomes a single one inside quotes too,
    // so "%%i" ends as the text %i.
    const Case cases[] = {
        {"gsf-office-thumbnailer -i %i -o %o -s %s",
         {"gsf-office-thumbnailer", "-i", "/in dir/a b.odt", "-o", "/out/thumbnail.png", "-s", "128"}},
        {"  thumb   --size %s %u %o ", {"thumb", "--size", "128", "file:///in%20dir/a%20b.odt", "/out/thumbnail.png"}},
        {R"("/opt/my tools/thumb" "a \"quoted\" \$word \`x\` \\ end" 100%%)",
         {"/opt/my tools/thumb", R"(a "quoted" $word `x` \ end)", "100%"}},
        // A quoted field code is text, not a code: paths are never spliced into quoted text.
        {R"(thumb "%%i" "")", {"thumb", "%i", ""}},
        {"a\tb", {"a", "b"}},
    };
    for (const auto& c : cases) {
        auto argv = expand_exec_line(c.exec, EXEC_VALUES);
        ASSERT_TRUE(argv) << c.exec << ": " << argv.error();
        EXPECT_EQ(*argv, c.argv) << c.exec;
    }
}

TEST(DesktopExecLine, RefusesLinesThatCannotBeRunSafely) {
    struct Case {
        std::string exec, cause;
    };
    // A field code has to be a whole argument outside quotes, so one joined to --input= is
    // refused. Blanks alone count the same as an empty line.
    const Case cases[] = {
        {"thumb --input=%i %o", "the field code in \"--input=%i\""},
        {"thumb %f %o", "the field code in \"%f\""},
        {R"(thumb "%i" %o)", "the field code in \"%i\""},
        {R"(thumb "unclosed %o)", "an unclosed quote"},
        {"   ", "no program"},
        {"", "no program"},
    };
    for (const auto& c : cases) {
        auto argv = expand_exec_line(c.exec, EXEC_VALUES);
        ASSERT_FALSE(argv) << c.exec;
        EXPECT_EQ(argv.error(), c.cause) << c.exec;
    }
}
