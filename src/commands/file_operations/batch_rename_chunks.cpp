/*
 * Carries a planned batch of renames through disk and database in chunks: a chunk's paths are
 * claimed, its files renamed one by one, then their rows and the settled mark written together
 * before the next chunk starts. Results are kept by planned position, while a map holds each
 * file's current name and path, so a later rename of the same file starts where the earlier one
 * left it. A resumed batch has to replay its settled part before running the rest, because the
 * replay rebuilds those places. The free functions turn outcomes into the text and changes stored
 * in the undo record.
 */
#include "commands/file_operations/batch_rename_chunks.hpp"

#include <fmt/format.h>

#include "operations/batch_rename/names.hpp"
#include "persistence/db/database.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/files/operations.hpp"
#include "persistence/rename_undo/rename_undo.hpp"
#include "support/json.hpp"
#include "support/log.hpp"

namespace quillmoor::commands::file_operations {

namespace names = operations::batch_rename;
namespace undo = persistence::rename_undo;
using persistence::Connection;

// The result vectors take their size from m_planned, not from the parameter, which has been moved
// from by then. This relies on m_planned being declared before m_done and m_errors.
ChunkedRenames::ChunkedRenames(const persistence::store::Database& db, operations::lock::ClaimedPaths& claims,
                               std::string undo_id, bool journaled, std::vector<UndoEntry> planned,
                               std::map<std::int64_t, FilePlace> places)
    : m_db(db), m_claims(claims), m_undo_id(std::move(undo_id)), m_journaled(journaled), m_planned(std::move(planned)),
      m_places(std::move(places)), m_done(m_planned.size()), m_errors(m_planned.size()) {}

// Rebuilds memory only. If file 7 at /a/x is planned to become y and later z, replaying both
// leaves its place at /a/z; had the first failed, the second would start from /a/x. A replayed
// failure gets a position in m_failed but no error text.
void ChunkedRenames::replay_settled(std::size_t settled, const std::set<std::size_t>& failed) {
    for (std::size_t at = 0; at < settled && at < m_planned.size(); ++at) {
        if (failed.contains(at)) {
            m_failed.push_back(at);
            continue;
        }
        const auto& plan = m_planned[at];
        auto& place = m_places.at(plan.file_id);
        std::string new_path = names::with_last_component(place.path, plan.new_name);
        // The entry copies the old name and path out of `place`, so it has to be built before the
        // next line overwrites them.
        m_done[at] = UndoEntry{plan.file_id, place.name, plan.new_name, place.path, new_path};
        place = {plan.new_name, new_path};
    }
    // These failures came from the record, so they count as noted and are not written again until
    // another rename fails.
    m_failed_noted = m_failed.size();
}

// A chunk never names a file twice: finishing a batch after a crash then
// knows each unsettled file's place from the rows alone.
std::size_t ChunkedRenames::chunk_end(std::size_t start) const {
    std::set<std::int64_t> files;
    std::size_t end = start;
    // The set starts empty, so the first rename is accepted whatever its file and a chunk is never
    // empty while renames remain; run_from needs that to advance. For file ids 4, 9, 4 the chunk
    // starting at 0 ends at 2, and the second rename of file 4 opens the next one.
    while (end < m_planned.size() && end - start < RENAMES_PER_CHUNK && files.insert(m_planned[end].file_id).second)
        ++end;
    return end;
}

// Every path a chunk's files pass through: where each is, where it goes
// and the stopover of a case-only rename.
operations::lock::ClaimedPaths::Claim ChunkedRenames::claim_chunk(std::size_t start, std::size_t end) {
    // Places are read before the chunk renames anything. They stay right for the whole chunk
    // because no file appears in it twice.
    std::vector<std::string> paths;
    paths.reserve(3 * (end - start));
    for (std::size_t at = start; at < end; ++at) {
        const auto& plan = m_planned[at];
        const auto& place = m_places.at(plan.file_id);
        paths.push_back(place.path);
        paths.push_back(names::with_last_component(place.path, plan.new_name));
        paths.push_back(names::with_last_component(place.path, names::case_rename_temp_name(plan.file_id)));
    }
    return m_claims.claim(std::move(paths));
}

void ChunkedRenames::rename_one(std::size_t at, DiskStep step, operations::lock::ClaimedPaths::Claim& claim) {
    const auto& plan = m_planned[at];
    auto& place = m_places.at(plan.file_id);
    auto new_path = step == DiskStep::Rename
                        ? names::rename_on_disk(plan.file_id, place.path, place.name, plan.new_name)
                        : names::resume_rename_on_disk(plan.file_id, place.path, place.name, plan.new_name);
    if (!new_path) {
        // The file's place is left as it was, so a later rename of the same file starts from its
        // old path.
        m_errors[at] = new_path.error();
        m_failed.push_back(at);
        return;
    }
    // The disk step may report a path other than the planned one. The claim was made from the
    // plan, so that path has to be added to it.
    if (*new_path != names::with_last_component(place.path, plan.new_name)) claim.add_file(*new_path);
    m_done[at] = UndoEntry{plan.file_id, place.name, plan.new_name, place.path, *new_path};
    place = {plan.new_name, *new_path};
}

void ChunkedRenames::run_from(std::size_t first, DiskStep step, const BatchRenameCheckpoint& checkpoint) {
    // Counts the files tried in this run only; replayed positions are not included.
    std::size_t tried = 0;
    for (std::size_t start = first; start < m_planned.size();) {
        std::size_t end = chunk_end(start);
        // Declared inside the loop so that the claim lasts past write_chunk and ends before the
        // next chunk makes its own.
        auto claim = claim_chunk(start, end);
        for (std::size_t at = start; at < end; ++at) {
            rename_one(at, step, claim);
            // A throw from here skips write_chunk, leaving files renamed on disk with their rows
            // unchanged, the state that DiskStep::Resume deals with.
            if (checkpoint) checkpoint(++tried, false);
        }
        write_chunk(start, end);
        if (checkpoint) checkpoint(tried, true);
        start = end;
    }
}

// The failed positions when some were added since they were last noted.
std::optional<std::string> ChunkedRenames::new_failures_text() {
    // Comparing sizes is enough because m_failed only ever grows. The text holds the full list,
    // not just the additions.
    if (m_failed.size() == m_failed_noted) return std::nullopt;
    return failed_positions_text(m_failed);
}

// One transaction for a chunk's rows and its settled mark; a failed one
// fails the chunk's renamed files, which stay renamed on disk and leave the
// record.
void ChunkedRenames::write_chunk(std::size_t start, std::size_t end) {
    auto written = m_db.with_connection_mut([&](Connection& conn) {
        return persistence::in_transaction(conn, [&](Connection& c) -> persistence::DbResult<void> {
            for (std::size_t at = start; at < end; ++at)
                if (m_done[at])
                    TRY(persistence::files::update_renamed_row(c, m_done[at]->file_id, m_done[at]->new_name,
                                                               m_done[at]->new_path));
            // `end` is also the number of positions settled so far: 1200 renames of different
            // files settle at 500, 1000 and 1200. It shares the transaction with the rows, so the
            // mark cannot claim rows that were not written.
            if (m_journaled) TRY(undo::settle_batch(c, m_undo_id, static_cast<std::int64_t>(end), new_failures_text()));
            return {};
        });
    });
    if (written) {
        // Moved forward only after a successful write; otherwise the failures stay unnoted and go
        // out with the next chunk's mark.
        m_failed_noted = m_failed.size();
        return;
    }
    // Only the outcomes are withdrawn. m_places keeps the new paths, since that is where the files
    // now are, and a later rename must start from there.
    for (std::size_t at = start; at < end; ++at) {
        if (!m_done[at]) continue;
        m_done[at].reset();
        m_errors[at] = "Failed to update database: " + written.error().display();
        m_failed.push_back(at);
    }
}

std::vector<UndoEntry> ChunkedRenames::succeeded() const {
    std::vector<UndoEntry> entries;
    for (const auto& done : m_done)
        if (done) entries.push_back(*done);
    return entries;
}

std::optional<undo::ReversedRecordChange> reversed_record_change(const Reversal& reversal,
                                                                 names::BatchRenameResult::Type outcome,
                                                                 const std::set<std::int64_t>& failed_files) {
    using T = names::BatchRenameResult::Type;
    if (outcome == T::Error) return std::nullopt;
    // No data inside the change drops the reversed record, whereas returning no change at all, as
    // for an error, leaves it untouched.
    if (outcome == T::Success) return undo::ReversedRecordChange{reversal.undo_id, std::nullopt};
    std::vector<UndoEntry> left;
    // Matching goes by file id, so with entries for files 3, 5, 3 and file 3 failed, both of its
    // entries are kept, in their stored order.
    for (const auto& e : reversal.entries)
        if (failed_files.contains(e.file_id)) left.push_back(e);
    return undo::ReversedRecordChange{reversal.undo_id, names::undo_data_text(left)};
}

void finish_batch_record(const persistence::store::Database& db, const std::string& undo_id,
                         const std::vector<UndoEntry>& renamed,
                         const std::optional<undo::ReversedRecordChange>& reversed) {
    std::optional<std::string> data;
    if (!renamed.empty()) data = names::undo_data_text(renamed);
    auto finished =
        db.with_connection_mut([&](Connection& conn) { return undo::finish_batch(conn, undo_id, data, reversed); });
    if (!finished)
        support::log::get("quillmoor_lib::operations::batch_rename")
            ->error("Failed to store undo record: {}", finished.error().display());
}

std::string failed_positions_text(const std::vector<std::size_t>& positions) {
    return support::json::OrderedJson(positions).dump();
}

// Elements that are not unsigned numbers are skipped and duplicates merge: [7,-1,2,7] gives 2 and
// 7. The set also means the stored order does not matter.
std::set<std::size_t> parse_failed_positions(const std::string& text) {
    std::set<std::size_t> positions;
    auto parsed = support::json::parse_strict(text);
    if (!parsed || !parsed->is_array()) return positions;
    for (const auto& value : *parsed)
        if (value.is_number_unsigned()) positions.insert(value.get<std::size_t>());
    return positions;
}

std::string unrecorded_batch_text(std::string_view cause) {
    return fmt::format("Nothing was renamed: the batch could not be recorded in the catalogue, so it could not be "
                       "undone or finished after a crash. {}",
                       cause);
}

} // namespace quillmoor::commands::file_operations
