#pragma once

namespace vistrel {

// Caps the process's CPU time and address space, so that a hostile or broken
// file cannot make the helper spin or eat the machine's memory; running out of
// CPU time ends the run with the time-out message.
void apply_resource_limits();

} // namespace vistrel
