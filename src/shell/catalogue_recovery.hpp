#pragma once

// Before the catalogue opens: a damaged catalogue, or a log beside it that
// belongs to another catalogue, is not opened (opening would write to it).
// The person is told what was found and chooses; what is replaced is moved
// aside untouched, never removed.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "persistence/db/catalogue_check.hpp"
#include "persistence/db/catalogue_copies.hpp"
#include "support/error.hpp"

namespace quillmoor::shell {

// What the person is asked about.
struct CatalogueProblem {
    persistence::store::CatalogueFault fault = persistence::store::CatalogueFault::None;
    std::filesystem::path catalogue;
    std::string finding;
    std::filesystem::path kept_as; // where the file goes if it is replaced
    std::optional<persistence::store::CatalogueCopy> copy;
};

enum class RecoveryChoice {
    Quit,        // nothing is touched
    StartFresh,  // the damaged catalogue is moved aside, a new one starts
    RestoreCopy, // the damaged catalogue is moved aside, the newest copy is put in its place
    OpenWithout, // the foreign log is moved aside, the catalogue opens as last saved
};

using RecoveryAsker = std::function<RecoveryChoice(const CatalogueProblem&)>;

enum class CatalogueReady { Open, Quit };

// Inspects the catalogue and, while it has a fault, asks and carries out
// the choice. Open: the catalogue in place is sound or absent.
support::Result<CatalogueReady> settle_catalogue(const std::filesystem::path& catalogue, const RecoveryAsker& ask);

// The question as a modal GTK message dialog.
RecoveryChoice ask_in_dialog(const CatalogueProblem& problem);

} // namespace quillmoor::shell
