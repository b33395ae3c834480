#include <gtest/gtest.h>

#include "shell/page_restarts.hpp"

using quillmoor::shell::PageRestarts;
using std::chrono::seconds;

namespace {

// The answers to ends of the web process at these seconds after a start.
std::vector<bool> answers_at(std::initializer_list<int> at) {
    PageRestarts restarts;
    const auto start = PageRestarts::Clock::time_point{} + std::chrono::hours(1);
    std::vector<bool> answers;
    for (int s : at) answers.push_back(restarts.note_end(start + seconds(s)));
    return answers;
}

} // namespace

TEST(PageRestarts, StopsAtTheThirdEndWithinAMinute) {
    const std::pair<std::initializer_list<int>, std::vector<bool>> cases[] = {
        {{0}, {true}},
        {{0, 1}, {true, true}},
        {{0, 1, 2}, {true, true, false}},
        // The first end has left the window when the third comes.
        {{0, 30, 60}, {true, true, true}},
        {{0, 30, 59}, {true, true, false}},
        // Ends spread over a long session never stop the page.
        {{0, 50, 100, 150, 200}, {true, true, true, true, true}},
        // Refused ends count as well: the page stays stopped while it keeps ending.
        {{0, 1, 2, 3}, {true, true, false, false}},
    };
    for (const auto& [at, expected] : cases) EXPECT_EQ(answers_at(at), expected);
}

TEST(PageRestarts, AReloadAskedForStartsTheCountAgain) {
    PageRestarts restarts;
    const auto start = PageRestarts::Clock::now();
    ASSERT_TRUE(restarts.note_end(start));
    ASSERT_TRUE(restarts.note_end(start + seconds(1)));
    ASSERT_FALSE(restarts.note_end(start + seconds(2)));
    restarts.forget();
    EXPECT_TRUE(restarts.note_end(start + seconds(3)));
    EXPECT_TRUE(restarts.note_end(start + seconds(4)));
    EXPECT_FALSE(restarts.note_end(start + seconds(5)));
}
