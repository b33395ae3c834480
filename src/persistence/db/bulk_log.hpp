#pragma once

// The write-ahead log during bulk writes (an index run). SQLite checkpoints
// the log in the commit that crosses wal_autocheckpoint, inside the writer's
// mutex, so a small write queued behind a bulk commit also waited for the
// copy of every logged page. While a bulk write runs, the writer no longer
// checkpoints by itself; the bulk writer checkpoints from a connection of
// its own, between its transactions and outside the mutex, which SQLite
// allows beside a running writer (a passive checkpoint takes no write lock).

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>

#include "persistence/db/connection.hpp"

namespace quillmoor::persistence {

class BulkLog {
public:
    // Under the writer's mutex. The first of possibly several bulk writers
    // stops the writer's own checkpoints; the last gives them back.
    DbResult<void> begin(Connection& writer);
    void end(Connection& writer);

    // Outside the writer's mutex: a passive checkpoint once the log holds at
    // least the writer's own checkpoint size (`Grown`), or any frame (`Always`).
    // Another checkpoint already running makes this one a no-op.
    enum class When { Grown, Always };
    DbResult<void> checkpoint(const std::filesystem::path& path, When when);

private:
    static int count_frames(void* self, ::sqlite3*, const char*, int frames);
    DbResult<Connection*> checkpointer(const std::filesystem::path& path);

    std::mutex m_mutex;
    int m_writers = 0;
    int m_saved_limit = 0;
    std::atomic<int> m_limit{0};
    std::atomic<int> m_frames{0};
    std::mutex m_checkpoint_mutex;
    std::optional<Connection> m_checkpointer;
};

} // namespace quillmoor::persistence
