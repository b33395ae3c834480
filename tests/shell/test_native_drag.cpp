/*
 * Checks the parts of a native drag that need no window: the claim that admits one session at a
 * time, the filter for the event that reports the end, and the JSON text of that report.
 */
#include <gtest/gtest.h>

#include "shell/native_drag.hpp"

namespace quillmoor::shell {
namespace {

using namespace std::chrono_literals;

TEST(NativeDrag, OneSessionAtATimeUntilItEndsOrIsAbandoned) {
    DragClaim claim;
    // Times are passed in, so the 30-second limit is tested without waiting. claim returns a
    // message when it refuses and nothing when it succeeds, hence EXPECT_FALSE for success.
    const auto start = DragClaim::Clock::now();
    EXPECT_FALSE(claim.claim(start));
    EXPECT_EQ(claim.claim(start + 29s), "a native drag session is already in flight");
    EXPECT_FALSE(claim.claim(start + 30s)) << "a claim 30 s old is taken over";
    EXPECT_TRUE(claim.claim(start + 31s)) << "the take-over is a fresh claim";
    claim.clear();
    EXPECT_FALSE(claim.claim(start + 32s)) << "after the end a new drag may start at once";
}

TEST(NativeDrag, TheEndGoesOnlyToAPrivateChannelOfThePage) {
    EXPECT_EQ(channel_event(nlohmann::json{{"event", "quillmoor://channel/k2-7"}}), "quillmoor://channel/k2-7");
    for (const auto& refused :
         {nlohmann::json{{"event", "update-install-progress"}}, nlohmann::json{{"event", "quillmoor://channel/"}},
          nlohmann::json{{"event", "quillmoor://channel/a b"}}, nlohmann::json{{"event", 7}}, nlohmann::json(nullptr)})
        EXPECT_FALSE(channel_event(refused)) << refused.dump();
}

TEST(NativeDrag, TheEndMessageCarriesResultAndWholePixels) {
    // Fractions are cut toward zero: -3.2 gives -3, where rounding down would give -4.
    EXPECT_EQ(drag_end_message(true, 10.7, -3.2).dump(), R"({"result":"dropped","cursorPos":{"x":10,"y":-3}})");
    // A value beyond the int range is held at its maximum, and NaN becomes 0.
    EXPECT_EQ(drag_end_message(false, 1e12, std::nan("")).dump(),
              R"({"result":"cancelled","cursorPos":{"x":2147483647,"y":0}})");
}

} // namespace
} // namespace quillmoor::shell
