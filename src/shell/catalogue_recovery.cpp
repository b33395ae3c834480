/*
 * Finds out whether a catalogue can be opened and, when it cannot, lets the user choose what
 * happens to the files. settle_catalogue loops: it inspects, describes the fault as a
 * CatalogueProblem, hands that to the asker, carries out the answer and inspects again, until no
 * fault is left, the answer is to quit or a step fails. ask_in_dialog is an asker built on a GTK
 * dialog. Setting aside and restoring happen in carry_out, after offered has accepted the choice.
 */
#include "shell/catalogue_recovery.hpp"

#include <chrono>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "persistence/db/log_mark.hpp"
#include "support/log.hpp"

namespace quillmoor::shell {

namespace {

namespace store = persistence::store;
using store::CatalogueFault;

auto logger() { return support::log::get("quillmoor_lib"); }

std::int64_t now_unix() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

support::Error recovery_error(const persistence::DbError& error) {
    return support::make_error(support::ErrorKind::Io, error.display());
}

const char* reason_of(CatalogueFault fault) { return fault == CatalogueFault::ForeignLog ? "foreign" : "damaged"; }

// Nothing is moved yet: kept_as is worked out beforehand so that the asker can show it. carry_out
// later calls set_aside with the same kind, reason and time; the two must stay in step, or the
// dialog would announce a different name. A copy is looked up only for a damaged catalogue, the
// one fault for which RestoreCopy is offered.
CatalogueProblem problem_of(const std::filesystem::path& catalogue, const store::CatalogueInspection& found,
                            std::int64_t now) {
    CatalogueProblem problem{found.fault, catalogue, found.finding, {}, std::nullopt};
    auto what = found.fault == CatalogueFault::ForeignLog ? store::SetAside::Log : store::SetAside::Catalogue;
    problem.kept_as = store::aside_path(catalogue, what, reason_of(found.fault), now);
    if (found.fault == CatalogueFault::Damaged) problem.copy = store::newest_copy(catalogue);
    return problem;
}

// Carries out a choice that replaces what was found.
support::Result<void> carry_out(const CatalogueProblem& problem, RecoveryChoice choice, std::int64_t now) {
    // Expects a choice that offered has accepted and that is not Quit, which would here select the
    // catalogue file for setting aside.
    auto what = choice == RecoveryChoice::OpenWithout ? store::SetAside::Log : store::SetAside::Catalogue;
    auto kept = store::set_aside(problem.catalogue, what, reason_of(problem.fault), now);
    if (!kept) return std::unexpected(recovery_error(kept.error()));
    logger()->warn("The catalogue's {} was kept aside as {}", what == store::SetAside::Log ? "log" : "file",
                   kept->string());
    // The damaged file is set aside before the copy is put in its place. StartFresh skips this
    // step and restores nothing. When restoring fails, the error is returned with the damaged file
    // already set aside.
    if (choice == RecoveryChoice::RestoreCopy && problem.copy) {
        if (auto restored = store::restore_copy(problem.catalogue, *problem.copy); !restored)
            return std::unexpected(recovery_error(restored.error()));
        logger()->warn("The catalogue copy of {} was restored", problem.copy->taken);
    }
    return {};
}

// A choice the fault does not offer (a test's, or a copy that went away)
// touches nothing.
bool offered(const CatalogueProblem& problem, RecoveryChoice choice) {
    switch (choice) {
    case RecoveryChoice::Quit: return true;
    case RecoveryChoice::OpenWithout: return problem.fault == CatalogueFault::ForeignLog;
    case RecoveryChoice::StartFresh: return problem.fault == CatalogueFault::Damaged;
    case RecoveryChoice::RestoreCopy: return problem.fault == CatalogueFault::Damaged && problem.copy.has_value();
    }
    // Reached only by a value outside the enumerators, which a cast from a dialog response could
    // produce; settle_catalogue then quits.
    return false;
}

} // namespace

support::Result<CatalogueReady> settle_catalogue(const std::filesystem::path& catalogue, const RecoveryAsker& ask) {
    for (;;) {
        // Each round starts from a new inspection, so Open is returned only when the latest one
        // found no fault. A restored copy is inspected like any other catalogue, and a second
        // fault, such as damage found once a foreign log is out of the way, leads to a second
        // question.
        auto found = store::inspect_catalogue(catalogue);
        if (!found) return std::unexpected(recovery_error(found.error()));
        if (found->fault == CatalogueFault::None) return CatalogueReady::Open;
        logger()->error("The catalogue {} was not opened: {}", catalogue.string(), found->finding);
        // Read once, before asking, so that the name shown and the later move use the same second
        // however long the user takes to answer.
        auto now = now_unix();
        auto problem = problem_of(catalogue, *found, now);
        auto choice = ask(problem);
        if (!offered(problem, choice) || choice == RecoveryChoice::Quit) return CatalogueReady::Quit;
        TRY(carry_out(problem, choice, now));
    }
}

namespace {

std::string damaged_text(const CatalogueProblem& problem) {
    std::string text = fmt::format(
        "Quillmoor did not open its catalogue, {}, because the file is damaged: {}.\n\n"
        "Nothing has been written to it. Starting a fresh catalogue moves the damaged file to {}, where it stays "
        "untouched; the files on your disks are not affected, and your sources are catalogued again once you add "
        "them.",
        problem.catalogue.string(), problem.finding, problem.kept_as.filename().string());
    if (problem.copy)
        text += fmt::format("\n\nA copy of the catalogue from {} can be restored instead; what changed since then is "
                            "caught up when the sources are refreshed, but tags and labels given since are lost.",
                            problem.copy->taken);
    return text;
}

// For this fault kept_as is the aside path of the log, not of the catalogue.
std::string foreign_log_text(const CatalogueProblem& problem) {
    return fmt::format("Quillmoor did not open its catalogue, {}, because the log file beside it, {}, does not "
                       "belong to it ({}). Opening the catalogue with it would copy another catalogue's pages into "
                       "yours.\n\nNothing has been written. Opening without it moves the log to {}, where it stays "
                       "untouched, and opens the catalogue as it was last saved.",
                       problem.catalogue.string(), store::log_path(problem.catalogue).filename().string(),
                       problem.finding, problem.kept_as.filename().string());
}

} // namespace

// Blocks in gtk_dialog_run, which runs a main loop of its own, so GTK must be initialised and this
// must be called on the thread that uses GTK.
RecoveryChoice ask_in_dialog(const CatalogueProblem& problem) {
    bool damaged = problem.fault == CatalogueFault::Damaged;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s",
                                               damaged ? "The catalogue is damaged"
                                                       : "The catalogue's log belongs to another catalogue");
    gtk_window_set_title(GTK_WINDOW(dialog), "Quillmoor: catalogue not opened");
    auto text = damaged ? damaged_text(problem) : foreign_log_text(problem);
    // Passed through "%s" because paths and findings may hold percent signs, which GTK would
    // otherwise read as format directives.
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    // Each button's response id is the choice itself, turned back by the cast at the end. The
    // enumerators must therefore not be negative, as GTK uses negative ids for its own responses.
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Quit", static_cast<int>(RecoveryChoice::Quit));
    if (damaged && problem.copy) {
        auto label = fmt::format("_Restore the copy from {}", problem.copy->taken);
        gtk_dialog_add_button(GTK_DIALOG(dialog), label.c_str(), static_cast<int>(RecoveryChoice::RestoreCopy));
    }
    // Must agree with offered: a button whose choice it refuses for this fault would make
    // settle_catalogue quit.
    auto main_choice = damaged ? RecoveryChoice::StartFresh : RecoveryChoice::OpenWithout;
    gtk_dialog_add_button(GTK_DIALOG(dialog), damaged ? "_Start a fresh catalogue" : "_Open without it",
                          static_cast<int>(main_choice));
    // Pressing Enter straight away thus picks the choice that leaves the files as they are.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), static_cast<int>(RecoveryChoice::Quit));
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    if (response < 0) return RecoveryChoice::Quit; // closed or Escape
    return static_cast<RecoveryChoice>(response);
}

} // namespace quillmoor::shell
