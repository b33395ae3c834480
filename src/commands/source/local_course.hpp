#pragma once

// The one course every local indexing task of source management follows:
// register with the task registry (superseding the source's running task),
// wait for older runs of the source to wind down, run the index, complete
// the registration, send the source count, then re-watch the folder after
// success or send a closing "indexing-progress" after cancellation or
// failure, so the interface never shows a source busy for ever. A run that
// a newer run of the source replaced leaves the closing to that run, so the
// source never looks finished while it is still being indexed.

#include <cstdint>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "commands/source/source_work.hpp"

namespace quillmoor::commands::source {

// Which task runs the course; it decides the index mode and the log text.
enum class CourseKind {
    FirstIndex,     // a source just added: streaming insert
    Refresh,        // "refresh_source"
    FullResync,     // "force_full_resync"
    IgnoreChange,   // new ignore patterns: reconcile with them, keeping rows they keep
    StartupRefresh, // "startup_sync": also clears an "error" status as it starts
};

struct CourseRequest {
    CourseKind kind = CourseKind::FirstIndex;
    std::int64_t source_id = 0;
    std::string root_path;
    std::vector<std::string> ignore_patterns;
};

enum class CourseOutcome { Succeeded, Cancelled, Failed };

// Runs the whole course on the async runtime.
asio::awaitable<CourseOutcome> run_local_course(SourceWork work, CourseRequest request);

// Starts the course as a task of its own; nobody waits for it.
void spawn_local_course(SourceWork work, CourseRequest request);

} // namespace quillmoor::commands::source
