#pragma once

// Some Secret Service cases cannot share the test run's session: libsecret
// keeps its first connection for the life of the process, and a locked
// keyring cannot be unlocked again without a person at the prompt. Such a
// test runs itself again in a child process and passes when the child does:
//
//   if (!in_keyring_child()) { ASSERT_TRUE(rerun_in_child(ChildBus::Nothing)); return; }
//   ... the case itself ...

#include <string>

#include "support/error.hpp"

namespace quillmoor::testing {

// Where the child runs.
enum class ChildBus {
    // A session bus address that nothing listens on.
    Nothing,
    // Its own D-Bus session with its own unlocked gnome-keyring and data folder.
    PrivateKeyring,
};

// Runs the current test again in a child on `bus`; the error holds the
// child's output when it did not pass.
support::Result<void> rerun_in_child(ChildBus bus);

// True inside the child started for the current test.
bool in_keyring_child();

// A key no other test, process or earlier run uses ("qm-test-..."), since
// the test keyring is shared by every suite running at once.
std::string unique_secret_key(const std::string& tag);

} // namespace quillmoor::testing
