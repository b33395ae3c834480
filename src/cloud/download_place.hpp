#pragma once

#include <string>
#include <utility>

namespace quillmoor::cloud {

// Where a download's bytes are written. A name alone is a new file of the
// private temporary folder whose name ends with it (a copy to read, which
// its caller removes); `at` is a new file at exactly that path (a partial
// name beside a destination, which its caller renames into place). Either
// is made exclusively, never through a link, and removed on any failure.
struct DownloadPlace {
    DownloadPlace(std::string name) : text(std::move(name)) {}
    DownloadPlace(const char* name) : text(name) {}
    static DownloadPlace at(std::string path) {
        DownloadPlace place(std::move(path));
        place.exact = true;
        return place;
    }

    std::string text; // the name, or with `exact` the whole path
    bool exact = false;
};

} // namespace quillmoor::cloud
