/*
 * Checks the size limit, the line format and the wiring of the log file. Most cases put a logger
 * over a sink of their own in a temporary folder, log, flush and then measure or read the file.
 * The last case goes through the shared open, get and flush functions instead, so it covers the
 * path from a named module logger to the opened file.
 */
#include <fstream>
#include <regex>

#include <gtest/gtest.h>
#include <spdlog/logger.h>

#include "helpers/temp_dir.hpp"
#include "platform/log_file_sink.hpp"
#include "support/log.hpp"

using quillmoor::platform::log::KeepOneFileSink;
using quillmoor::support::log::MAX_LOG_BYTES;

namespace {

// Replaces whatever is at the path, so a case can reuse the file name of the one before it.
void write_file_of_size(const std::filesystem::path& path, std::uint64_t size) {
    std::ofstream out(path, std::ios::binary);
    out << std::string(size, 'x');
}

std::uint64_t size_of(const std::filesystem::path& path) { return std::filesystem::file_size(path); }

// A logger over a fresh sink on `path`, so each case sees the rule from the start.
std::shared_ptr<spdlog::logger> logger_on(const std::filesystem::path& path) {
    auto sink = std::make_shared<KeepOneFileSink>(path, MAX_LOG_BYTES);
    auto logger = std::make_shared<spdlog::logger>("quillmoor_lib::test", sink);
    // The logger lets everything through and the sink filters from info up, so a missing debug
    // line shows the sink's level at work.
    logger->set_level(spdlog::level::trace);
    sink->set_level(spdlog::level::info);
    return logger;
}

} // namespace

TEST(LogFile, AFileAtTheLimitIsStartedAfreshWhenOpened) {
    quillmoor::testing::TempDir dir;
    struct Case {
        std::uint64_t initial;
        bool kept;
    } cases[] = {{MAX_LOG_BYTES - 1, true}, {MAX_LOG_BYTES, false}, {MAX_LOG_BYTES + 1, false}};
    for (const auto& c : cases) {
        auto path = dir / "quillmoor.log";
        write_file_of_size(path, c.initial);
        { KeepOneFileSink sink(path, MAX_LOG_BYTES); }
        // The sink's scope has ended by now, so the size is read from a closed file. One byte
        // under the limit is kept; exactly the limit already gives 0.
        EXPECT_EQ(size_of(path), c.kept ? c.initial : 0u) << c.initial;
    }
}

TEST(LogFile, AFlushThatWouldPassTheLimitDeletesTheFileFirst) {
    quillmoor::testing::TempDir dir;
    auto path = dir / "quillmoor.log";
    // The length is measured because it depends on the line format. It holds for the cases below
    // since they log the same text under the same logger name and the date and time have a fixed
    // width.
    auto line_length = [&] {
        auto probe = logger_on(dir / "probe.log");
        probe->info("m");
        probe->flush();
        return size_of(dir / "probe.log");
    }();
    // Leave room for exactly one line, then for one byte less than a line.
    struct Case {
        // With a line of L bytes, limit - L plus L lands on the limit and stays. One byte more
        // would make limit + 1, so the old content goes and only the new L bytes remain.
        std::uint64_t initial;
        std::uint64_t after;
    } cases[] = {
        {MAX_LOG_BYTES - line_length, MAX_LOG_BYTES},
        {MAX_LOG_BYTES - line_length + 1, line_length},
    };
    for (const auto& c : cases) {
        write_file_of_size(path, c.initial);
        auto logger = logger_on(path);
        logger->info("m");
        logger->flush();
        EXPECT_EQ(size_of(path), c.after) << c.initial;
    }
}

TEST(LogFile, LinesCarryUtcDateTimeTargetAndLevelAndDropDebug) {
    quillmoor::testing::TempDir dir;
    auto path = dir / "quillmoor.log";
    auto logger = logger_on(path);
    logger->debug("hidden");
    logger->trace("hidden");
    logger->info("insert_copied_file: file {} already exists in database", 7);
    logger->warn("careful");
    logger->error("broken");
    logger->flush();
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    std::regex line(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[quillmoor_lib::test\]\[(INFO|WARN|ERROR)\] .*)");
    std::istringstream lines(text);
    int count = 0;
    for (std::string l; std::getline(lines, l); ++count) EXPECT_TRUE(std::regex_match(l, line)) << l;
    // Without the count an empty file would pass, as the loop above would check nothing.
    EXPECT_EQ(count, 3);
    EXPECT_NE(text.find("[INFO] insert_copied_file: file 7 already exists in database"), std::string::npos);
}

TEST(LogFile, ModuleLoggersWriteToTheOpenedFile) {
    quillmoor::testing::TempDir dir;
    // The "state" folder does not exist yet, so opening the log has to create it.
    auto path = dir / "state" / "quillmoor.log";
    ASSERT_TRUE(quillmoor::platform::log::open_log_file(path));
    quillmoor::support::log::get("quillmoor_lib::network::s3")->info("hello");
    quillmoor::support::log::flush();
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[quillmoor_lib::network::s3][INFO] hello"), std::string::npos);
}
