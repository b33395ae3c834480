/*
 * Builds the objects that remote synchronisation shares and, when asked, starts the scheduler that
 * works with them. The cancellation, the connector registry and the runs are put into the app
 * state, and the same instances are then handed to the scheduler's work, so commands and
 * background runs meet in the same objects. The event emitter and the interval channel are looked
 * up there, so they have to be registered before a start with the scheduler.
 */
#include "shell/startup_network.hpp"

#include "cloud/interval_channel.hpp"
#include "cloud/sync/scheduler.hpp"
#include "cloud/sync/sync_cancellation.hpp"
#include "commands/source/network_course.hpp"
#include "commands/source/sync_scheduler.hpp"
#include "network/registry/registry.hpp"
#include "network/s3/connector.hpp"
#include "network/webdav/connector.hpp"
#include "persistence/db/database.hpp"
#include "shell/desktop_app.hpp"
#include "support/events.hpp"

namespace quillmoor::shell {

namespace {

// Every share protocol this build speaks, filed by its id.
std::shared_ptr<network::registry::ConnectorRegistry> build_connector_registry(DesktopApp& app,
                                                                               const persistence::store::Database& db) {
    auto registry = std::make_shared<network::registry::ConnectorRegistry>();
    // Both connectors get the blocking pool's executor, so the app's runtime must exist before
    // this runs.
    registry->register_connector(network::s3::make_s3_connector(db, app.runtime().blocking_pool().get_executor()));
    network::webdav::register_webdav_connector(*registry, db, app.runtime().blocking_pool().get_executor());
    return registry;
}

} // namespace

void register_remote_sync(DesktopApp& app, const std::shared_ptr<persistence::store::Database>& db,
                          bool start_scheduler) {
    auto state = app.state();
    auto cancellation = std::make_shared<cloud::sync::SyncCancellation>();
    auto registry = build_connector_registry(app, *db);
    auto runs = std::make_shared<commands::source::NetworkSyncRuns>();
    // Registered before the early return, so these objects are in the state even when no scheduler
    // runs.
    state->manage(cancellation);
    state->manage(registry);
    state->manage(runs);
    if (!start_scheduler) return;

    auto emitter = state->find<events::EventEmitter>();
    auto channel = state->find<cloud::IntervalChannel>();
    // The subscription is made before the scheduler record, which takes the receiver as its source
    // of interval settings.
    std::shared_ptr<cloud::IntervalReceiver> interval = channel->subscribe();
    auto record = cloud::sync::SyncScheduler::create(emitter, db, cancellation, interval);
    commands::source::NetworkWork work{*db,
                                       emitter,
                                       &app.runtime(),
                                       cancellation,
                                       registry,
                                       runs,
                                       commands::source::keychain_secret_reader(app.runtime())};
    // The work is moved away here and must not be used afterwards; the record stays shared.
    commands::source::start_sync_scheduler(record, std::move(work));
}

} // namespace quillmoor::shell
