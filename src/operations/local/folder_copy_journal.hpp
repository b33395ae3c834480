#pragma once

// A folder copy is made under its final name, so a run killed or cut short
// by an error leaves an incomplete folder there that looks whole. Each copy
// leaves a record beside the catalogue for as long as it runs and removes it
// only when the copy is whole; the next start finds the records left and
// tells the user which folders are incomplete.

#include <filesystem>
#include <string>
#include <vector>

namespace quillmoor::operations::local {

// Points the records at `folder` (the catalogue's folder); until then none are kept.
void set_folder_copy_journal_folder(std::filesystem::path folder);

// Kept while one folder tree is copied from `from` into `to`; the record
// stays unless finished() is called once the copy is whole.
class FolderCopyRecord {
public:
    FolderCopyRecord(const std::string& from, const std::string& to);
    FolderCopyRecord(const FolderCopyRecord&) = delete;
    FolderCopyRecord& operator=(const FolderCopyRecord&) = delete;
    void finished();

private:
    std::string m_path; // empty when no record could be written
};

struct UnfinishedFolderCopy {
    std::string from;
    std::string to;
};

// The copies of earlier runs that never finished, oldest record first; their
// records go, so each is told once. Records of copies this run still makes stay.
std::vector<UnfinishedFolderCopy> take_unfinished_folder_copies();

} // namespace quillmoor::operations::local
