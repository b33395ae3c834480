/*
 * Starts a moto server, fills one bucket on it by running a Python script as a child process, and
 * shares the result with every caller. The work happens on the first call and its outcome is kept,
 * so a failed seeding is reported again rather than retried.
 */
#include "seeded_bucket.hpp"

#include <chrono>
#include <exception>

#include "platform/child_process.hpp"
#include "support/runtime.hpp"

namespace quillmoor::bench {

namespace {

constexpr int KEYS = 50000;
constexpr const char* BUCKET = "sweep";

struct Seeding {
    SeededBucket bucket;
    std::string failure;
};

Seeding seed_once() {
    Seeding out;
    try {
        support::Runtime runtime(1, 1);
        out.bucket.moto = testing::PeerProcess::moto();
    } catch (const std::exception& e) {
        out.failure = e.what();
        return out;
    }
    // A child that could not be run and one that exits with a non-zero code both count as a failed
    // seeding.
    auto seeded = platform::child::run_child("/usr/bin/env",
                                             {"python3", std::string(QM_SOURCE_DIR) + "/bench/s3_bucket.py", "seed",
                                              std::to_string(out.bucket.moto->port()), BUCKET, std::to_string(KEYS)},
                                             std::chrono::minutes(20));
    if (!seeded || seeded->code != 0) out.failure = "could not seed the bucket";
    out.bucket.bucket = BUCKET;
    out.bucket.keys = KEYS;
    return out;
}

} // namespace

const SeededBucket* fifty_thousand_key_bucket(std::string& why) {
    // The static owns the server, so the returned pointer stays good until static objects are
    // destroyed.
    static const Seeding seeding = seed_once();
    why = seeding.failure;
    return seeding.failure.empty() ? &seeding.bucket : nullptr;
}

} // namespace quillmoor::bench
