/*
 * Derives file names and folders from a running number and writes them as rows of one source.
 * Nothing depends on a clock or a random device, so the same number gives the same name in every
 * run. The rows refer to source 1, which is therefore inserted before them, and its file count is
 * set once they are all in.
 */
#include "varied_names.hpp"

#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "persistence/db/connection.hpp"
#include "support/error.hpp"

namespace quillmoor::bench {

namespace {

const std::vector<std::string>& words() {
    static const std::vector<std::string> all = [] {
        const char* consonants = "bdfgklmnprstvz";
        const char* vowels = "aeiou";
        std::vector<std::string> out;
        std::uint64_t seed = 7;
        while (out.size() < 1200) {
            std::string word;
            for (int s = 0; s < 3; ++s) {
                // One step of a linear congruential generator modulo 2^64. The picks below use its
                // higher bits, because the low bits of such a generator repeat after short
                // periods.
                seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
                word += consonants[(seed >> 33) % 14];
                word += vowels[(seed >> 45) % 5];
            }
            out.push_back(word);
        }
        return out;
    }();
    return all;
}

} // namespace

const std::string& varied_word(std::size_t index) { return words()[index % words().size()]; }

std::string varied_name(std::size_t i) {
    static const char* EXTENSIONS[] = {"txt", "pdf", "jpg", "docx", "png", "md"};
    // Adding 1 keeps file 0 from hashing to zero; different shifts of the product then pick the
    // two words and the extension.
    std::uint64_t h = (i + 1) * 0x9E3779B97F4A7C15ULL;
    // This is a copy, so capitalising it leaves the shared word list alone.
    auto first = varied_word(h >> 20);
    first[0] = static_cast<char>(first[0] - 'a' + 'A');
    return fmt::format("{} {} {}.{}", first, varied_word(h >> 40), i, EXTENSIONS[(h >> 8) % 6]);
}

std::string varied_folder(std::size_t i) { return fmt::format("d{:04}", i / VARIED_FILES_PER_FOLDER); }

persistence::DbResult<void> fill_varied_names(persistence::Connection& conn, const std::string& tree,
                                              std::size_t count) {
    TRY(conn.execute("INSERT INTO sources (id, type, name, path, created_at) VALUES (1, 'local', 'names', ?1, 0)",
                     tree));
    auto stmt = TRY(conn.prepare("INSERT INTO files (source_id, name, extension, path, size, modified_at, parent_path) "
                                 "VALUES (1, ?1, ?2, ?3, 0, 0, ?4)"));
    for (std::size_t i = 0; i < count; ++i) {
        auto name = varied_name(i);
        auto parent = tree + "/" + varied_folder(i);
        // The words hold letters only, so the last dot is the one before the extension: "Kavobe
        // lumira 42.pdf" gives "pdf".
        TRY(stmt.bind_all(name, name.substr(name.rfind('.') + 1), parent + "/" + name, parent));
        TRY(stmt.execute());
        stmt.reset();
    }
    TRY(conn.execute("UPDATE sources SET file_count = ?1 WHERE id = 1", static_cast<std::int64_t>(count)));
    return {};
}

} // namespace quillmoor::bench
