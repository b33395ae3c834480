# Headers from outside the project that nearly every source includes, compiled
# once per target instead of once per source: the standard library, fmt,
# spdlog, nlohmann/json and asio's coroutine core are most of what each source
# parses. Only outside headers go here, so a layer still sees just the src/
# folders it names.
set(QM_PRECOMPILED
  <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstring> <expected>
  <filesystem> <functional> <map> <memory> <mutex> <optional> <ranges> <set>
  <span> <string> <string_view> <thread> <unordered_map> <utility> <variant> <vector>
  <fmt/format.h> <spdlog/spdlog.h> <nlohmann/json.hpp>
  <asio/awaitable.hpp> <asio/co_spawn.hpp> <asio/detached.hpp> <asio/io_context.hpp>
  <asio/post.hpp> <asio/steady_timer.hpp> <asio/this_coro.hpp> <asio/use_awaitable.hpp>)
set(QM_PRECOMPILED_TESTS ${QM_PRECOMPILED} <gtest/gtest.h> <gmock/gmock.h>)
