/*
 * Runs the manual compaction and the source removal on small catalogues and checks the progress
 * events of their reclaim phases. Such phases could finish before the ticker fires, so the emitter
 * reacts to the phase's start event by taking the writer on a second thread and lets go after the
 * first tick. The job's thread, the ticker and the holder meet in emit, under one mutex and
 * condition variable.
 */
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "helpers/catalogue.hpp"
#include "helpers/job_fixtures.hpp"
#include "helpers/recording_emitter.hpp"
#include "maintenance/manual_compaction.hpp"
#include "maintenance/source_removal.hpp"

using namespace quillmoor;
using namespace quillmoor::persistence;
using namespace std::chrono_literals;
using persistence::store::Database;
using quillmoor::testing::RecordingEmitter;

namespace {

// Holds the catalogue's writer from the moment `phase` starts
// until the phase has reported progress, so the phase runs long enough to
// tick however fast the machine is.
class PhaseStaller final : public events::EventEmitter {
public:
    PhaseStaller(const Database& db, std::string phase) : m_db(db), m_phase(std::move(phase)) {}
    // Destroying a std::thread that is still joinable ends the program, so the holder is joined
    // first.
    ~PhaseStaller() override {
        if (m_holder.joinable()) m_holder.join();
    }

    std::expected<void, std::string> emit(std::string_view name, const nlohmann::ordered_json& payload) override {
        // Recorded before m_ticked is set, so the tick is already in the list when the holder lets
        // the phase go on.
        auto done = m_recorded.emit(name, payload);
        const bool ours = payload.is_object() && payload.value("phase", "") == m_phase;
        std::unique_lock lock(m_mutex);
        if (ours && name == "migration-progress") m_ticked = true;
        if (ours && name == "migration-start") {
            m_holder = std::thread([this] { hold_until_ticked(); });
            // The start event does not return until the writer is held; otherwise the phase could
            // take the writer first and finish without a tick. Waiting releases m_mutex, which the
            // holder needs to set m_held.
            m_changed.wait(lock, [this] { return m_held; });
        }
        m_changed.notify_all();
        return done;
    }

    std::vector<RecordingEmitter::Event> events() const { return m_recorded.events(); }

private:
    void hold_until_ticked() {
        (void)m_db.with_connection_mut([this](Connection&) -> DbResult<void> {
            std::unique_lock lock(m_mutex);
            m_held = true;
            m_changed.notify_all();
            // The wait gives up m_mutex but keeps the writer, so emit can still deliver the tick.
            // After 60 seconds the writer is released even without one.
            m_changed.wait_for(lock, 60s, [this] { return m_ticked; });
            return {};
        });
    }

    const Database& m_db;
    std::string m_phase;
    RecordingEmitter m_recorded;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_ticked = false;
    std::thread m_holder;
};

} // namespace

// Phases that count no rows still report a count: 0, never null.
TEST(ReclaimProgress, ReclaimPhasesReportZeroProcessedRows) {
    struct Case {
        const char* phase;
        std::function<void(const Database&, events::EventEmitter&)> run;
    } cases[] = {
        {"Compacting database",
         [](const Database& db, events::EventEmitter& e) { reclaim::run_manual_compaction(db, e); }},
        {"Reclaiming disk space",
         [](const Database& db, events::EventEmitter& e) {
             quillmoor::testing::jobs::add_source_with_files(db, 1, 10);
             quillmoor::testing::jobs::exec(db, "UPDATE sources SET sync_status = 'removing' WHERE id = 1");
             reclaim::run_source_removal(db, e, 1, 10);
         }},
    };
    for (const auto& c : cases) {
        quillmoor::testing::TempCatalogue catalogue;
        const auto& db = catalogue.db();
        // Declared after the catalogue, so it is destroyed, and its thread joined, while the
        // database still exists.
        PhaseStaller emitter(db, c.phase);
        c.run(db, emitter);
        std::size_t ticks = 0;
        for (const auto& event : emitter.events()) {
            // The removal job also has a "Removing files" phase, whose ticks are passed over.
            if (event.name != "migration-progress" || event.payload.at("phase") != c.phase) continue;
            ++ticks;
            // elapsedMs varies between runs, so it is copied from the event; the other fields and
            // the key order are compared exactly.
            EXPECT_EQ(event.payload.dump(),
                      fmt::format(R"({{"phase":"{}","elapsedMs":{},"estimatedRows":0,"processedRows":0}})", c.phase,
                                  event.payload.at("elapsedMs").get<std::uint64_t>()));
        }
        EXPECT_GT(ticks, 0u) << c.phase;
    }
}
