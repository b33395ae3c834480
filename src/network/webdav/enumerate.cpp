// The incremental enumeration: a breadth-first walk listing up to eight
// folders at a time, cut into chunks of about 500 changes, that skips
// subtrees whose folder ETag is unchanged, but only on a share where ETags
// have been seen to follow changes below them.

#include <atomic>
#include <chrono>
#include <deque>
#include <map>

#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <fmt/chrono.h>
#include <fmt/format.h>

#include "models/change_item.hpp"
#include "network/webdav/capabilities.hpp"
#include "network/webdav/connector.hpp"
#include "network/webdav/etag_evidence.hpp"
#include "network/webdav/propfind.hpp"
#include "network/webdav/walk_state.hpp"
#include "persistence/webdav/capabilities.hpp"
#include "persistence/webdav/fingerprint.hpp"
#include "persistence/webdav/journal.hpp"
#include "support/log.hpp"

namespace quillmoor::network::webdav {

namespace {

using capabilities::WebDavCapabilities;
using models::change_item::ChangeItem;
using models::change_item::ChangeSet;
namespace store = persistence::webdav;

std::shared_ptr<spdlog::logger> enumerate_log() { return support::log::get("quillmoor_lib::network::webdav"); }

// Bounds both the listings in flight and the results held at once, because a batch is processed
// only after its last listing has arrived.
constexpr std::size_t FOLDERS_AT_A_TIME = 8;
// Tested only between batches, so a chunk can end well above it. With 20 queued folders of 70
// files each, the first batch of 8 yields 560 changes and the chunk ends with 12 folders still
// queued.
constexpr std::size_t CHUNK_THRESHOLD = 500;
// Changes handed on at a time while a folder's children are turned into them.
constexpr std::size_t HAND_ON = 1000;
// The root has depth 0. A subfolder of a depth 63 folder is queued at 64 and still listed, but the
// subfolders found in that listing are reported without being queued.
constexpr std::uint64_t DEPTH_LIMIT = 64;
// The highest counter value at which a walk may still prune: 0 to 19 allow it, while 20 forces a
// full walk, which sets the counter back to 0.
constexpr std::uint32_t BACKSTOP = 19;
// A server may gather the whole tree before it sends a byte. The probe then ends here and the
// answer stays unknown, so the first sync isn't held up.
constexpr auto DEPTH_PROBE_TIMEOUT = std::chrono::seconds(5);

constexpr std::string_view PROPFIND_BODY =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<propfind xmlns=\"DAV:\"><prop><resourcetype/><getcontentlength/><getlastmodified/><getetag/></prop>"
    "</propfind>";

std::string flag_text(std::optional<bool> flag) { return flag ? (*flag ? "true" : "false") : "unknown"; }

// The root is the empty path at depth 0. one_call recognises the start of a walk by a frontier
// holding exactly this entry.
WalkState fresh_walk(bool pruned) {
    WalkState state;
    state.frontier = {FrontierEntry{"", 0}};
    state.pruned = pruned;
    return state;
}

// The path doubles as the remote id, so an item that was renamed or moved on the server appears
// under a new id.
ChangeItem change_of(const RemoteEntry& entry) {
    ChangeItem item;
    item.remote_id = entry.path;
    item.name = entry.name;
    item.path = entry.path;
    // The server's size is unsigned and the item's is signed, so larger values are capped at
    // INT64_MAX instead of turning negative. An entry without a size leaves the field untouched.
    if (entry.size) item.size = static_cast<std::int64_t>(std::min<std::uint64_t>(*entry.size, INT64_MAX));
    item.modified_at = entry.modified;
    item.is_folder = entry.is_dir;
    return item;
}

// The text is read back by read_walk_cursor at the start of the next call. The queued folders, the
// pruning mode and the retained paths all have to survive this trip, since a Walk object lasts for
// one call only.
std::string cursor_text(const WalkState& state) {
    support::json::OrderedJson j;
    to_json(j, state);
    return j.dump();
}

// One folder of a batch with its outcome. For a vanished folder the error is replaced by an empty
// listing, so later steps can read the listing without checking again.
struct Listed {
    std::string path;
    std::uint64_t depth = 0;
    Result<FolderListing> listing;
    bool vanished = false;
};

// A folder below the root that its parent listed and that answers 404 now
// was removed while the walk went on: a deletion, not a failed sync.
bool is_vanished_folder(const Listed& one) {
    // Reading error() requires a listing that holds no value, so callers must test that first. The
    // root is excluded: its 404 fails the call and is never reported as a deletion of the source.
    return !one.path.empty() && one.listing.error().kind == types::NetworkErrorKind::NotFound;
}

// Only folders get into the frontier, so the item can be marked as a folder without asking the
// server.
ChangeItem deletion_of(const std::string& path) {
    ChangeItem item;
    item.remote_id = path;
    item.path = path;
    item.is_folder = true;
    item.deleted = true;
    return item;
}

} // namespace

// One enumerate call over a connector, with what the call found out.
class Walk {
public:
    Walk(WebDavConnector& connector, Session session, ConnectionContext ctx)
        : m_c(connector), m_session(std::move(session)), m_ctx(std::move(ctx)) {}

    // Only a call without a cursor decides between a pruned and a full walk. A later chunk takes
    // that decision from the cursor, so one walk never changes its mode halfway.
    asio::awaitable<Result<ChangeSet>> run(std::optional<std::string> cursor) {
        WalkState state;
        if (cursor) {
            CO_TRY_ASSIGN(state, read_walk_cursor(*cursor));
        } else {
            state = co_await begin_walk();
        }
        co_return co_await one_call(std::move(state));
    }

private:
    bool has_journal() const { return m_c.m_db && m_session.source_id; }
    // Valid only after has_journal() has returned true, since it dereferences the optional source
    // id.
    std::int64_t id() const { return *m_session.source_id; }

    // The work runs on another executor than this coroutine, which is why the callers' lambdas
    // capture the database handle, the source id and texts by value.
    template <class F> auto blocking(F work) { return m_c.run_blocking(std::move(work)); }

    // Chooses the walk's mode and prepares the catalogue for it. Trouble with the key, the stored
    // state or the pending ETags leads to a full walk, which needs no earlier knowledge, so a
    // catalogue problem costs time and doesn't fail the sync.
    asio::awaitable<WalkState> begin_walk() {
        if (!has_journal()) {
            enumerate_log()->debug(
                "webdav enumerate: no journal for this source \u2014 full walk from the source root");
            co_return fresh_walk(false);
        }
        auto db = *m_c.m_db;
        const std::int64_t source = id();
        auto key_source = m_c.m_fingerprint_key;
        auto read_key = [key_source] { return key_source(); };
        auto key = co_await blocking(std::move(read_key));
        if (!key) {
            enumerate_log()->warn("webdav enumerate: could not read the fingerprint key ({}); full walk", key.error());
            co_return fresh_walk(false);
        }
        // Covers both the canonical endpoint and the secrets, because ETags and capabilities
        // learned from one server or account say nothing about another.
        const std::string fingerprint =
            store::identity_fingerprint(*key, path::endpoint_identity(m_ctx.config).canonical, m_ctx.secrets);

        auto load = [db, source] { return store::load_source_state(db, source); };
        auto loaded = co_await blocking(std::move(load));
        if (!loaded) {
            enumerate_log()->warn("webdav enumerate: could not read sync state ({}); full walk",
                                  loaded.error().display());
            co_return fresh_walk(false);
        }
        std::optional<store::SourceState> stored = *loaded;
        if (stored && stored->identity_fingerprint != fingerprint) {
            enumerate_log()->info(
                "webdav enumerate: endpoint or credentials changed \u2014 discarding cached capabilities and "
                "ETag journal");
            auto reset = [db, source] { return store::reset_source_state(db, source); };
            if (auto done = co_await blocking(std::move(reset)); !done)
                enumerate_log()->warn("webdav enumerate: could not clear stale sync state: {}", done.error().display());
            // Done even when clearing the catalogue failed: the walk then takes the branch for an
            // unknown source, probes again and doesn't prune.
            stored.reset();
        }
        // Pending ETags left by a walk that never finished must not mix with those this walk will
        // stage. If they can't be removed, the walk doesn't prune.
        auto clear = [db, source] { return store::clear_pending_journal(db, source); };
        if (auto cleared = co_await blocking(std::move(clear)); !cleared) {
            enumerate_log()->warn("webdav enumerate: could not clear uncommitted ETags ({}); full walk",
                                  cleared.error().display());
            co_return fresh_walk(false);
        }

        std::string reason;
        if (!stored) {
            // Propagation starts as Unknown, so pruning takes several syncs to begin. The first
            // walk only stages ETags, a second can compare them once they are committed, and if
            // that confirms the behaviour a third may prune.
            WebDavCapabilities caps = co_await probe_capabilities();
            auto text = stored_capabilities_text(caps, EtagPropagation::Unknown);
            auto now = fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", fmt::gmtime(std::time(nullptr)));
            auto persist = [db, source, text, fingerprint, now] {
                return store::store_capabilities(db, source, support::json::Json::parse(text), fingerprint, now);
            };
            if (auto saved = co_await blocking(std::move(persist)); !saved)
                enumerate_log()->warn("webdav enumerate: could not persist capability profile: {}",
                                      saved.error().display());
            reason = caps.collection_etags == true ? "no ETag journal yet" : "server does not report collection ETags";
        } else {
            const std::uint32_t s = stored->syncs_since_full_walk;
            auto caps = WebDavCapabilities::from_stored_text(stored->capabilities);
            auto propagation = stored_propagation(stored->capabilities);
            auto journal_load = [db, source] { return store::load_committed_journal(db, source); };
            auto journal = co_await blocking(std::move(journal_load));
            // A journal that could not be read counts as an empty one, which rules out pruning.
            const bool has_rows = journal && !journal->empty();
            // All conditions must hold, since pruning trusts an unchanged folder ETag to cover
            // everything below it. With rows, collection ETags, Seen and a counter of 19 the walk
            // prunes; at 20 the same source gets a full walk.
            if (s <= BACKSTOP && caps.collection_etags == true && has_rows && propagation == EtagPropagation::Seen) {
                enumerate_log()->info("webdav enumerate: ETag-pruned descent ({} sync(s) since the last full walk)", s);
                co_return fresh_walk(true);
            }
            // The first matching cause is the one logged, so lasting properties of the server are
            // tested before passing ones such as the counter or an empty journal.
            if (caps.collection_etags != true)
                reason = "server does not report collection ETags";
            else if (propagation == EtagPropagation::Absent)
                reason = "folder ETags do not follow changes below them";
            else if (has_rows && s > BACKSTOP)
                reason = "periodic full-walk backstop";
            else if (has_rows)
                reason = "folder ETags not yet seen to follow changes below them";
            else
                reason = "no ETag journal yet";
        }
        enumerate_log()->info("webdav enumerate: full walk from the source root ({})", reason);
        // Reset when the full walk begins, not when it ends. A failure is only logged, as it
        // affects the choice made by later syncs and not this walk.
        auto reset_counter = [db, source] { return store::set_full_walk_counter(db, source, 0); };
        if (auto set = co_await blocking(std::move(reset_counter)); !set)
            enumerate_log()->warn("webdav enumerate: could not reset full-walk counter: {}", set.error().display());
        co_return fresh_walk(false);
    }

    asio::awaitable<WebDavCapabilities> probe_capabilities() {
        WebDavCapabilities caps;
        // Depth 0 asks about the root alone, so the first entry is the root itself and its ETag
        // shows whether the server reports ETags for collections.
        auto root = co_await m_c.propfind_tagged(m_session, m_session.endpoint.base, "0");
        if (root) {
            caps.collection_etags = !root->entries.empty() && root->entries.front().etag.has_value();
        } else {
            enumerate_log()->warn("webdav probe: collection-ETag probe failed ({}); assuming unsupported for now",
                                  root.error().display());
        }
        caps.depth_infinity = co_await probe_depth_infinity();
        enumerate_log()->debug("webdav probe: {} \u2014 collection_etags={} depth_infinity={}",
                               m_session.endpoint.base.serialize(), flag_text(caps.collection_etags),
                               flag_text(caps.depth_infinity));
        co_return caps;
    }

    // Three outcomes: true for a 2xx answer, false only for a 403 that names the finite-depth
    // precondition, and no value for everything else. A timeout or a 500 is therefore not stored
    // as a refusal.
    asio::awaitable<std::optional<bool>> probe_depth_infinity() {
        http::Request request;
        request.method = "PROPFIND";
        request.url = m_session.endpoint.base.serialize();
        request.headers = {{"Depth", "infinity"}, {"Content-Type", "application/xml; charset=utf-8"}};
        request.body = std::string(PROPFIND_BODY);
        request.total_timeout = DEPTH_PROBE_TIMEOUT;
        // The body of a 2xx answer could be the whole share: its first piece
        // stops the transfer, and only a 2xx body ever reaches the sink.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        // Returning false ends the transfer, which makes send report an error. The flag is what
        // tells this deliberate stop from a real failure, and it is shared so that the sink and
        // this coroutine see the same one.
        request.target = http::ChunkSink([answered](std::string_view) {
            answered->store(true);
            return false;
        });
        auto answer = co_await m_c.send(m_session, std::move(request));
        if (!answer && answered->load()) co_return true;
        if (!answer) {
            enumerate_log()->warn("webdav probe: Depth-infinity probe failed ({}); leaving unknown",
                                  answer.error().display());
            co_return std::nullopt;
        }
        // Reached by a 2xx answer with an empty body, where the sink was never called and so
        // nothing was cut short.
        if (answer->ok()) co_return true;
        if (answer->status == 403) {
            if (propfind::is_finite_depth_rejection(answer->body)) co_return false;
            enumerate_log()->warn(
                "webdav probe: Depth-infinity returned 403 without the finite-depth precondition; leaving "
                "unknown");
            co_return std::nullopt;
        }
        enumerate_log()->warn("webdav probe: Depth-infinity returned HTTP {}; leaving unknown", answer->status);
        co_return std::nullopt;
    }

    // Lists the batch's folders at the same time; each result lands in its
    // own slot and the slots are read back in batch order.
    asio::awaitable<std::vector<Listed>> list_batch(std::vector<FrontierEntry> batch) {
        auto executor = co_await asio::this_coro::executor;
        struct Fanout {
            // The channel has room for one message per folder, so try_send in the completion
            // handlers never finds it full and no completion is lost.
            Fanout(asio::any_io_executor ex, std::size_t n) : done(ex, n), results(n) {}
            asio::experimental::concurrent_channel<void(asio::error_code, std::size_t)> done;
            std::vector<Result<FolderListing>> results;
        };
        auto fanout = std::make_shared<Fanout>(executor, batch.size());
        for (std::size_t i = 0; i < batch.size(); ++i) {
            // Each listing refers to m_session, which stays alive because this coroutine waits for
            // every completion before it returns.
            asio::co_spawn(executor, m_c.list_folder(m_session, batch[i].path),
                           [fanout, i](std::exception_ptr failure, Result<FolderListing> listing) {
                               // An exception in one listing becomes an ordinary error in its
                               // slot, so the completion is still sent and the receive loop below
                               // doesn't wait forever.
                               if (failure)
                                   listing = std::unexpected(NetworkError::other("listing failed unexpectedly"));
                               // The slot must be filled before the message is sent: the message
                               // is what permits the waiting coroutine to read it.
                               fanout->results[i] = std::move(listing);
                               fanout->done.try_send(asio::error_code{}, i);
                           });
        }
        // Counts completions and ignores their order. Once as many messages as folders have
        // arrived, every slot has been written.
        for (std::size_t received = 0; received < batch.size(); ++received)
            co_await fanout->done.async_receive(asio::use_awaitable);
        std::vector<Listed> listed;
        listed.reserve(batch.size());
        for (std::size_t i = 0; i < batch.size(); ++i)
            listed.push_back(Listed{batch[i].path, batch[i].depth, std::move(fanout->results[i])});
        co_return listed;
    }

    // Lists batches until the chunk is large enough or the frontier is empty, then saves what was
    // learned and returns either a cursor or the retained paths. Folder ETags are staged after the
    // loop, so a call that fails on a listing stages none of its own.
    asio::awaitable<Result<ChangeSet>> one_call(WalkState state) {
        // What the catalogue knows about ETags on this share.
        std::map<std::string, std::string> journal;
        EtagPropagation propagation = EtagPropagation::Unknown;
        std::optional<WebDavCapabilities> caps;
        if (has_journal()) {
            auto db = *m_c.m_db;
            const std::int64_t source = id();
            auto load = [db, source] { return store::load_source_state(db, source); };
            auto loaded = co_await blocking(std::move(load));
            if (loaded && *loaded) {
                caps = WebDavCapabilities::from_stored_text((*loaded)->capabilities);
                propagation = stored_propagation((*loaded)->capabilities);
                m_capabilities_text = (*loaded)->capabilities;
            }
            // A pruned walk can't supply evidence, as it skips the very subtrees whose ETags would
            // be tested. Once Absent is recorded, nothing more is gathered and the verdict stays
            // until the stored state is reset.
            const bool gather =
                !state.pruned && caps && caps->collection_etags == true && propagation != EtagPropagation::Absent;
            m_gather_evidence = gather;
            if (state.pruned || gather) {
                auto journal_load = [db, source] { return store::load_committed_journal(db, source); };
                if (auto read = co_await blocking(std::move(journal_load))) journal = *std::move(read);
            }
        }
        // If the journal could not be read, this map is empty and a walk marked as pruned simply
        // descends into every folder.
        const std::map<std::string, std::string> prune_by =
            state.pruned ? journal : std::map<std::string, std::string>{};

        ChangeSet result;
        std::vector<std::pair<std::string, std::string>> staged;
        EvidenceTally tally;
        std::deque<FrontierEntry> frontier(state.frontier.begin(), state.frontier.end());
        // True only in a walk's first call: a cursor is written after the root has been taken off
        // the frontier, and the folders queued later have non-empty paths.
        const bool walk_starts = frontier.size() == 1 && frontier.front().path.empty();
        while (!frontier.empty()) {
            std::vector<FrontierEntry> batch;
            while (!frontier.empty() && batch.size() < FOLDERS_AT_A_TIME) {
                batch.push_back(std::move(frontier.front()));
                frontier.pop_front();
            }
            auto listed = co_await list_batch(batch);
            for (auto& one : listed) {
                // Has to run before the error check below, which would otherwise fail the whole
                // sync because one folder was removed in the meantime.
                if (one.listing || !is_vanished_folder(one)) continue;
                enumerate_log()->info("webdav enumerate: '{}' disappeared during the walk; taken as deleted", one.path);
                result.changes.push_back(deletion_of(one.path));
                one.listing = FolderListing{};
                one.vanished = true;
            }
            for (auto& one : listed)
                if (!one.listing) co_return std::unexpected(one.listing.error());
            // Runs before this batch's changes are built, so the indexed children are read before
            // any of those changes can reach the caller's sink.
            if (m_gather_evidence) co_await gather_evidence(listed, journal, tally);

            for (auto& one : listed) {
                const FolderListing& listing = *one.listing;
                // Recorded before the root comparison, so the root's ETag is staged even when the
                // walk ends right there.
                if (listing.folder_etag) staged.emplace_back(one.path, *listing.folder_etag);
                // Other folders are compared through the ETag in their parent's listing. The root
                // has no parent, so it must be listed first and compared here.
                if (one.path.empty() && state.pruned && !prune_by.empty() && listing.folder_etag) {
                    auto it = prune_by.find("");
                    if (it != prune_by.end() && etags_match(it->second, *listing.folder_etag)) {
                        enumerate_log()->info(
                            "webdav enumerate: root ETag unchanged \u2014 whole tree verified, nothing to walk");
                        // The empty path retains the whole tree. Clearing the frontier makes the
                        // call finish as a complete walk without any changes.
                        state.retained.push_back("");
                        frontier.clear();
                        break;
                    }
                }
                if (!one.vanished) {
                    auto processing = process_listing(one, listing, prune_by, state, frontier, result.changes);
                    auto processed = co_await std::move(processing);
                    if (!processed) co_return std::unexpected(processed.error());
                }
                result.leftovers.insert(result.leftovers.end(), listing.leftovers.begin(), listing.leftovers.end());
            }
            // A walk's first round comes back at once, so a first sync shows
            // its rows while the deeper folders are still listed.
            if (result.changes.size() >= CHUNK_THRESHOLD || walk_starts) break;
        }

        co_await record_evidence(tally, caps);
        // Failing to stage is only logged: the changes are still correct, and the next sync has
        // fewer ETags to prune by.
        if (has_journal() && !staged.empty()) {
            auto db = *m_c.m_db;
            const std::int64_t source = id();
            auto stage = [db, source, staged] { return store::stage_pending_etags(db, source, staged); };
            if (auto done = co_await blocking(std::move(stage)); !done)
                enumerate_log()->warn(
                    "webdav enumerate: could not stage folder ETags ({}); this sync simply won't accelerate "
                    "the next one",
                    done.error().display());
        }
        // The loop stops only between batches, so each folder is either fully processed in this
        // call or still queued for the next.
        state.frontier.assign(frontier.begin(), frontier.end());
        if (!frontier.empty()) {
            enumerate_log()->debug(
                "webdav enumerate: chunk done \u2014 {} entries this chunk, {} folder(s) still queued",
                result.changes.size(), frontier.size());
            result.has_more = true;
            result.cursor = cursor_text(state);
            co_return result;
        }
        enumerate_log()->info(
            "webdav enumerate: walk complete \u2014 {} entries in final chunk, {} retained subtree(s)",
            result.changes.size(), state.retained.size());
        // Retained paths are handed over only with the last chunk. Until then they travel in the
        // cursor, together with those found by earlier calls.
        result.retained = std::move(state.retained);
        co_return result;
    }

    // A large folder's children are read back and handed on in batches
    // while they are turned into changes, never all held at once.
    asio::awaitable<Result<void>> process_listing(const Listed& one, const FolderListing& listing,
                                                  const std::map<std::string, std::string>& prune_by, WalkState& state,
                                                  std::deque<FrontierEntry>& frontier,
                                                  std::vector<ChangeItem>& changes) {
        std::size_t files = 0, folders = 0, skipped = 0;
        // Children named without their properties keep their rows untouched.
        state.retained.insert(state.retained.end(), listing.unreadable.begin(), listing.unreadable.end());
        // With a sink set and full batches of 1000, a folder of 2300 children hands on twice and
        // leaves 300 changes in memory. Only those 300 count towards the chunk threshold.
        auto reader = listing.children.read();
        for (;;) {
            CO_TRY_ASSIGN(auto batch, reader.next(HAND_ON));
            if (batch.empty()) break;
            // Every child path is its folder's path and one more name, so a
            // walk never lists a folder twice and never comes back up to an
            // ancestor.
            for (const auto& child : batch) {
                const RemoteEntry& entry = child.entry;
                if (entry.is_dir) {
                    ++folders;
                    auto known = prune_by.find(entry.path);
                    // Both ETags must be present and match. A child without an ETag, or one the
                    // journal doesn't know, is queued like a changed folder.
                    if (child.etag && known != prune_by.end() && etags_match(known->second, *child.etag)) {
                        state.retained.push_back(entry.path);
                        ++skipped;
                    } else if (one.depth >= DEPTH_LIMIT) {
                        enumerate_log()->warn(
                            "webdav enumerate: depth limit {} reached at '{}', not descending (possible cyclic "
                            "link)",
                            DEPTH_LIMIT, entry.path);
                    } else {
                        frontier.push_back(FrontierEntry{entry.path, one.depth + 1});
                    }
                } else {
                    ++files;
                }
                // The folder's own entry is reported even when its subtree was skipped or the
                // depth limit stopped the descent; those cases only affect what lies below it.
                changes.push_back(change_of(entry));
            }
            if (changes.size() >= HAND_ON) {
                auto handing = hand_on(changes);
                auto handed = co_await std::move(handing);
                if (!handed) co_return std::unexpected(handed.error());
            }
        }
        enumerate_log()->debug(
            "webdav enumerate: {} \u2192 {} entries ({} files, {} folders{}); {} folder(s) queued, {} entries "
            "this chunk",
            one.path.empty() ? std::string("<root>") : one.path, listing.children.size(), files, folders,
            skipped > 0 ? fmt::format(", {} unchanged subtree(s) skipped", skipped) : std::string(), frontier.size(),
            changes.size());
        co_return Result<void>{};
    }

    // Gives the changes so far to the caller's sink, when it set one.
    asio::awaitable<Result<void>> hand_on(std::vector<ChangeItem>& changes) {
        // Without a sink the changes stay where they are and are returned in the ChangeSet, so the
        // vector then grows with the folder.
        if (!m_ctx.take_changes || changes.empty()) co_return Result<void>{};
        std::vector<ChangeItem> batch = std::move(changes);
        // A moved-from vector has no guaranteed content, so it is cleared before the caller adds
        // to it again.
        changes.clear();
        auto taking = m_ctx.take_changes(std::move(batch));
        co_return co_await std::move(taking);
    }

    // Compares fresh listings with the journal and the indexed children. Every listing passed in
    // must hold a value, which one_call ensures by returning on the first error.
    asio::awaitable<void> gather_evidence(const std::vector<Listed>& listed,
                                          const std::map<std::string, std::string>& journal, EvidenceTally& tally) {
        std::vector<std::string> parents;
        // A folder without a fresh ETag, or without a committed one, offers nothing to compare and
        // isn't looked up.
        for (const auto& one : listed)
            if (one.listing->folder_etag && journal.contains(one.path)) parents.push_back(one.path);
        if (parents.empty()) co_return;
        auto db = *m_c.m_db;
        const std::int64_t source = id();
        // Reads all parents in one trip to the pool. A parent whose children can't be loaded is
        // left out of the map and is therefore not judged.
        auto read = [db, source, parents] {
            std::map<std::string, std::map<std::string, store::IndexedChild>> all;
            for (const auto& parent : parents)
                if (auto children = store::load_indexed_children(db, source, parent)) all[parent] = *children;
            return all;
        };
        auto indexed = co_await blocking(std::move(read));
        for (const auto& one : listed) {
            auto known = indexed.find(one.path);
            if (known == indexed.end()) continue;
            tally.add(judge_folder(one.path, *one.listing, journal, known->second), one.path);
        }
    }

    asio::awaitable<void> record_evidence(const EvidenceTally& tally, const std::optional<WebDavCapabilities>& caps) {
        if (!has_journal() || !caps || !m_gather_evidence) co_return;
        EtagPropagation current = stored_propagation(m_capabilities_text);
        EtagPropagation next = current;
        // One contradiction outweighs any confirmation, as pruning on such a share would miss
        // changes. A confirmation only lifts Unknown to Seen and never revives Absent.
        if (tally.contradicted)
            next = EtagPropagation::Absent;
        else if (tally.confirmed && current == EtagPropagation::Unknown)
            next = EtagPropagation::Seen;
        if (next == current) co_return;
        if (next == EtagPropagation::Absent)
            enumerate_log()->info(
                "webdav enumerate: a change was found below a folder whose ETag did not change ({}); this "
                "share gets full walks",
                tally.contradicted_at);
        else
            enumerate_log()->info(
                "webdav enumerate: folder ETags follow changes below them ({}); later syncs may prune",
                tally.confirmed_at);
        auto db = *m_c.m_db;
        const std::int64_t source = id();
        // Writes the capabilities loaded at the start of the call with only the propagation
        // changed, so the results of the probes are kept.
        auto text = stored_capabilities_text(*caps, next);
        auto write = [db, source, text] { return store::update_capabilities(db, source, text); };
        if (auto done = co_await blocking(std::move(write)); !done)
            enumerate_log()->warn("webdav enumerate: could not record how folder ETags behave: {}",
                                  done.error().display());
    }

    WebDavConnector& m_c;
    Session m_session;
    ConnectionContext m_ctx;
    // Set only when a journal exists, so gather_evidence may use the database and the source id
    // without testing them.
    bool m_gather_evidence = false;
    // The stored profile as one_call loaded it; record_evidence reads the current verdict from it
    // to see whether anything has to be written.
    std::string m_capabilities_text;
};

asio::awaitable<Result<ChangeSet>> WebDavConnector::enumerate(ConnectionContext ctx,
                                                              std::optional<std::string> cursor) {
    // The session is opened while ctx is still intact, because the next line moves it into the
    // walk. The walk lives in this coroutine's frame and so outlasts everything it awaits.
    CO_TRY_ASSIGN(auto session, open_session(ctx));
    Walk walk(*this, std::move(session), std::move(ctx));
    co_return co_await walk.run(std::move(cursor));
}

} // namespace quillmoor::network::webdav
