/*
 * Produces test archives with libarchive, runs external scripts and commands, and reads results
 * back from disk. write_archive sets format, filter and encryption on one writer before opening
 * the output file, then appends the members in the order given and closes it. Failed checks are
 * gtest fatal assertions, which return from the function they stand in, so the functions that use
 * them return void.
 */
#include "helpers/archive_fixtures.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

namespace quillmoor::testing {

namespace fs = std::filesystem;
using archives::ArchiveFormat;

namespace {

// Zip and 7z bring their own container, so they return early. The tar kinds share the pax format
// set at the end and differ only in the filter: TarGz adds gzip and then breaks out to pax, while
// Tar adds no filter.
void choose_format(archive* a, ArchiveFormat format) {
    switch (format) {
    case ArchiveFormat::Zip: archive_write_set_format_zip(a); return;
    case ArchiveFormat::SevenZ: archive_write_set_format_7zip(a); return;
    case ArchiveFormat::Tar: break;
    case ArchiveFormat::TarGz: archive_write_add_filter_gzip(a); break;
    case ArchiveFormat::TarBz2: archive_write_add_filter_bzip2(a); break;
    case ArchiveFormat::TarXz: archive_write_add_filter_xz(a); break;
    }
    archive_write_set_format_pax_restricted(a);
}

// Hardlink lands in the default: it is written as a regular entry, and add_member marks it by
// setting a link target.
unsigned file_type(FixtureMember::Type type) {
    switch (type) {
    case FixtureMember::Type::Folder: return AE_IFDIR;
    case FixtureMember::Type::Symlink: return AE_IFLNK;
    case FixtureMember::Type::Device: return AE_IFCHR;
    default: return AE_IFREG;
    }
}

void add_member(archive* a, const FixtureMember& m) {
    archive_entry* e = archive_entry_new();
    archive_entry_copy_pathname(e, m.path.c_str());
    archive_entry_set_filetype(e, file_type(m.type));
    archive_entry_set_perm(e, m.mode);
    if (m.mtime != 0) archive_entry_set_mtime(e, m.mtime, 0);
    if (m.type == FixtureMember::Type::Symlink) archive_entry_copy_symlink(e, m.link.c_str());
    if (m.type == FixtureMember::Type::Hardlink) archive_entry_copy_hardlink(e, m.link.c_str());
    if (m.type == FixtureMember::Type::Device) archive_entry_set_rdev(e, makedev(1, 3));
    // Only File members carry a body; the others declare size zero, and the data write below is
    // skipped for them.
    archive_entry_set_size(e, m.type == FixtureMember::Type::File ? static_cast<la_int64_t>(m.data.size()) : 0);
    // libarchive's status codes fall as severity rises, so this accepts success and warnings but
    // not failed or fatal.
    ASSERT_GE(archive_write_header(a, e), ARCHIVE_WARN) << archive_error_string(a);
    if (!m.data.empty() && m.type == FixtureMember::Type::File) {
        ASSERT_EQ(archive_write_data(a, m.data.data(), m.data.size()), static_cast<la_ssize_t>(m.data.size()));
    }
    archive_entry_free(e);
}

} // namespace

void write_archive(const fs::path& out, ArchiveFormat format, const std::vector<FixtureMember>& members,
                   const std::string& passphrase) {
    archive* a = archive_write_new();
    choose_format(a, format);
    if (!passphrase.empty()) {
        ASSERT_EQ(archive_write_set_options(a, "zip:encryption=zipcrypt"), ARCHIVE_OK) << archive_error_string(a);
        ASSERT_EQ(archive_write_set_passphrase(a, passphrase.c_str()), ARCHIVE_OK);
    }
    ASSERT_EQ(archive_write_open_filename(a, out.c_str()), ARCHIVE_OK) << archive_error_string(a);
    for (const auto& m : members) add_member(a, m);
    // Closing writes what ends the archive, such as zip's central directory, so its result is
    // checked too.
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
    archive_write_free(a);
}

void run_python(const std::string& script) {
    TempDir dir;
    fs::path file = dir / "fixture.py";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script before python reads it.
    std::ofstream(file) << script;
    run_command("python3 " + file.string());
}

void run_command(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::vector<std::string> tree_of(const fs::path& root) {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string rel = entry.path().lexically_relative(root).string(); // links stay links
        // is_directory follows links, so without the symlink test a link to a folder would be
        // listed like a real folder.
        if (entry.is_directory() && !entry.is_symlink()) rel += "/";
        paths.push_back(rel);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// m_dir is built before this body runs, so it is created while the previous TMPDIR still applies.
PrivateTemp::PrivateTemp() {
    if (const char* saved = std::getenv("TMPDIR")) {
        m_saved = saved;
        m_had_saved = true;
    }
    ::setenv("TMPDIR", m_dir.path().c_str(), 1);
}

// Members are destroyed after this body, so TMPDIR stops naming m_dir before m_dir goes away.
// m_had_saved keeps a variable that was unset apart from one that was set but empty.
PrivateTemp::~PrivateTemp() {
    if (m_had_saved)
        ::setenv("TMPDIR", m_saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

} // namespace quillmoor::testing
