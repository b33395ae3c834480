#pragma once

#include <memory>
#include <string>

#include "network/s3/s3_peers.hpp"

namespace quillmoor::bench {

// A moto server holding one bucket of 50,000 small keys, started and seeded
// once per run (seeding takes minutes) and shared by the benchmarks that only
// read it. Answers null, with `why` set, when the peer or the seeding failed.
struct SeededBucket {
    std::unique_ptr<testing::PeerProcess> moto;
    std::string bucket;
    int keys = 0;
};
const SeededBucket* fifty_thousand_key_bucket(std::string& why);

} // namespace quillmoor::bench
