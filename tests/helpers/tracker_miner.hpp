#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "helpers/normal_priority.hpp"
#include "helpers/temp_dir.hpp"
#include "search/tracker/gobject_ref.hpp"
#include "search/tracker/tracker_provider.hpp"

namespace quillmoor::testing {

// Tracker's files miner and text extractor of the test's own: a private
// D-Bus session, temporary XDG folders and a settings key file that names
// the indexed folders. Everything it started ends with it. The miner ignores
// everything below its own temporary folder, so it gets one of its own that
// holds nothing indexed: the indexed folders may lie anywhere, in the system
// temporary folder too, wherever the checkout is.
class TrackerMiner {
public:
    enum class Start { Running, BusOnly };
    // Whether the bus can start the miner on demand, as a desktop session does;
    // Stalled: it would start a stand-in that never takes the miner's name.
    enum class Activation { Standard, None, Stalled };

    explicit TrackerMiner(std::vector<std::filesystem::path> indexed, Start start = Start::Running,
                          Activation activation = Activation::None);
    ~TrackerMiner();
    TrackerMiner(const TrackerMiner&) = delete;
    TrackerMiner& operator=(const TrackerMiner&) = delete;

    // The bus and key file for a provider that talks to this miner.
    search::tracker::MinerEndpoints endpoints() const;
    const std::filesystem::path& settings_keyfile() const { return m_keyfile; }
    // Whether the bus ever started the Stalled stand-in.
    bool stand_in_started() const;

    // Waits until `count` files below `folder` are in the index with their
    // text extracted; false when that has not happened within `limit`.
    bool wait_indexed(const std::filesystem::path& folder, std::size_t count,
                      std::chrono::seconds limit = std::chrono::seconds(120)) const;

private:
    void start_bus(Activation activation);
    void write_stalled_miner() const;
    void start_miner();
    GSubprocess* spawn(const std::vector<std::string>& argv) const;
    std::size_t indexed_count(const std::filesystem::path& folder) const;

    TempDir m_home;
    std::filesystem::path m_keyfile;
    std::string m_bus_address;
    std::vector<search::tracker::GRef<GSubprocess>> m_children; // the bus first
    NormalPriority m_priority;
};

} // namespace quillmoor::testing
