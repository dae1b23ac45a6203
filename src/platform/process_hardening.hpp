#pragma once
// Keeping the secrets this process holds in memory (keys, passwords, a recovery key on screen)
// out of crash dumps and out of reach of other processes of the same user.

#include "core/error.hpp"

namespace zub::platform {

// Core dumps off for this process (soft and hard limit 0), and the process marked not dumpable:
// no dump is written even when the system pipes dumps elsewhere, and other processes of the same
// user can neither attach to it nor read its memory. Call first thing at start-up.
Status harden_process();

// Standard input, output or error the caller closed is taken by /dev/null opened for reading
// only, before the process opens anything else: no file it opens later (a lock file, a state
// file) takes one of their numbers, so nothing the run prints can land in one, and a write to a
// closed output fails (EBADF), which the run reports as its output lost. Call first thing.
void hold_closed_standard_descriptors();

}  // namespace zub::platform
