#pragma once

#include <string>

namespace quillmoor::testing {

// A small catalogue for the tool tests, as SQL:
//   source 1 local "Library" /r: a.txt (tags work, Archive), B.pdf (tag work,
//     label Red), c.PDF, .hidden.txt (hidden), zip.zip with the member
//     inner.txt (id 6), a_b/q.txt, axb/q.txt, App.app (bundle);
//   source 2 cloud "Drive": /top.txt (remote id); source 3 local "Gone",
//   disconnected: /d/f.txt; source 4 network "Share": /share.txt (remote id);
//   labels Red and Blue (no files); scopes 1 "PDFs" (extension pdf) and
//   2 "Broken" (a query that does not parse).
extern const std::string SEEDED_CATALOGUE_SQL;

} // namespace quillmoor::testing
