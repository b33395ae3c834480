/*
 * Recognises the three exact, case-sensitive texts for an account's root.
 */
#include "cloud/drive/drive.hpp"

namespace quillmoor::cloud::drive {

bool is_root_ref(std::string_view ref) { return ref.empty() || ref == "/" || ref == "root"; }

} // namespace quillmoor::cloud::drive
