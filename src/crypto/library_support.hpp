#pragma once
// Shared plumbing of the library wrappers in this folder; not for use outside src/crypto.

namespace zub::crypto::detail {

// Makes sure libsodium is initialised (idempotent, thread-safe).
void ensure_sodium();

// An operation that cannot fail short of memory exhaustion or a broken library install did fail.
// Continuing would hand out wrong digests or keys, so the process stops.
[[noreturn]] void library_failure(const char* what);

}  // namespace zub::crypto::detail
