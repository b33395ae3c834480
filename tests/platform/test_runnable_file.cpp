/*
 * Checks which files count as runnable, judged by name, content and permission bits. A table
 * supplies each of these with the expected answer, and every entry is written to a real file
 * before the question is asked. A second test covers links and folders, where the path's own name
 * says little.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "helpers/temp_dir.hpp"
#include "platform/runnable_file.hpp"

namespace quillmoor::platform {
namespace {

namespace fs = std::filesystem;

// The start of a little-endian ELF executable (ET_EXEC).
std::string elf_header() {
    // The literal is split because a hex escape takes every hex digit after it and would swallow
    // the E of ELF. The length is given so the string is built from exactly 7 bytes.
    std::string header("\x7f"
                       "ELF\x02\x01\x01",
                       7);
    // The identification part of an ELF header is 16 bytes long, so the type field has to start at
    // offset 16.
    header.resize(16, '\0');
    // The explicit length keeps the zero bytes, which would otherwise end the string after the
    // first byte.
    header += std::string("\x02\x00\x3e\x00", 4);
    header.resize(64, '\0');
    return header;
}

struct Case {
    const char* name;
    std::string content;
    bool runnable;
    // Entries that leave out the mode get a file without any execute bit, so a true answer for
    // them rests on name or content.
    fs::perms mode = fs::perms::owner_read | fs::perms::owner_write;
};

void write(const fs::path& path, const Case& c) {
    std::ofstream(path, std::ios::binary) << c.content;
    // Set after writing, and exactly, so the process's umask has no say in the result.
    fs::permissions(path, c.mode);
}

TEST(RunnableFile, RefusesWhatRunsOrInstallsByNameAndByContent) {
    const auto exec = fs::perms::owner_all;
    // Some entries isolate one sign: "x.flatpak" is empty and can only be known by name, "program"
    // has no extension and only its content tells, and "Setup.MSIX" needs a match that ignores
    // case. The execute bit makes "plain.txt" runnable but not "photo.png", so the bit alone does
    // not decide.
    const Case cases[] = {
        // installers, packages and repository references
        {"run.msi", std::string("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8), true},
        {"x.deb", "!<arch>\ndebian-binary   ", true},
        {"x.rpm", std::string("\xed\xab\xee\xdb", 4), true},
        {"x.flatpakref", "[Flatpak Ref]\nName=org.example.App\n", true},
        {"x.flatpakrepo", "[Flatpak Repo]\nUrl=https://example.invalid/repo\n", true},
        {"x.flatpak", "", true},
        {"x.snap", "hsqs", true},
        {"Setup.MSIX", "PK", true},
        {"x.dmg", "", true},
        {"addon.xpi", "PK\x03\x04", true},
        {"one-click.ymp", "<metapackage/>", true},
        // programs
        {"tool.exe", "MZ", true},
        {"x.AppImage", elf_header(), true},
        {"app.jar", "PK\x03\x04", true},
        {"start.jnlp", "<jnlp/>", true},
        {"program", elf_header(), true},
        // scripts
        {"run.vbs", "WScript.Echo 1\n", true},
        {"run.php", "<?php echo 1;\n", true},
        {"run.ps1", "Write-Host 1\n", true},
        {"run.bat", "@echo off\n", true},
        {"run.cmd", "@echo off\n", true},
        {"run.py", "print(1)\n", true},
        {"run.sh", "echo 1\n", true},
        {"run.pl", "print 1;\n", true},
        {"run.rb", "puts 1\n", true},
        {"run.js", "console.log(1)\n", true},
        {"run.lua", "print(1)\n", true},
        {"run.reg", "Windows Registry Editor Version 5.00\n", true},
        {"install", "#!/bin/sh\necho 1\n", true},
        {"plain.txt", "echo 1\n", true, exec},
        // launchers and internet shortcuts
        {"x.url", "[InternetShortcut]\nURL=https://example.invalid/\n", true},
        {"x.desktop", "[Desktop Entry]\nType=Application\nExec=sh\n", true},
        {"x.webloc", "<?xml version=\"1.0\"?><plist><dict><key>URL</key></dict></plist>", true},
        {"x.lnk", std::string("\x4c\x00\x00\x00", 4), true},
        // documents
        {"report.pdf", "%PDF-1.4\n", false},
        {"notes.txt", "a note\n", false},
        {"notes.md", "# Notes\n", false},
        {"table.csv", "a,b\n1,2\n", false},
        {"photo.png", std::string("\x89PNG\r\n\x1a\n", 8), false},
        {"photo.png", std::string("\x89PNG\r\n\x1a\n", 8), false, exec},
        {"bundle.zip", "PK\x03\x04", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        // A new folder for each entry, since "photo.png" appears twice with different modes.
        testing::TempDir dir;
        write(dir / c.name, c);
        EXPECT_EQ(is_runnable_file((dir / c.name).string()), c.runnable) << c.name;
    }
}

TEST(RunnableFile, JudgesALinkByWhereItLeads) {
    testing::TempDir dir;
    std::ofstream(dir / "x.desktop") << "[Desktop Entry]\nType=Application\nExec=sh\n";
    std::ofstream(dir / "notes.txt") << "a note\n";
    // The link's name looks like a text file while its target is a launcher; the second link shows
    // that being a link is not itself a reason to refuse.
    fs::create_symlink(dir / "x.desktop", dir / "harmless.txt");
    fs::create_symlink(dir / "notes.txt", dir / "other.txt");
    EXPECT_TRUE(is_runnable_file((dir / "harmless.txt").string()));
    EXPECT_FALSE(is_runnable_file((dir / "other.txt").string()));
    // Folders normally carry execute permission, which must not be taken for a program's.
    EXPECT_FALSE(is_runnable_file(dir.path().string())) << "a folder opens in the file manager";
}

} // namespace
} // namespace quillmoor::platform
