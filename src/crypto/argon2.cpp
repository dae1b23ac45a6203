/*
 * Derives Argon2id output through libargon2's context interface, on working memory from the
 * platform layer. Normally argon2id() passes straight to derive(). Once remembering is switched
 * on, it first packs all inputs into one byte string and looks that up in a process-wide table,
 * which a mutex guards, and adds each newly derived result to it.
 */
#include "crypto/argon2.hpp"

#include <atomic>
#include <limits>
#include <mutex>
#include <vector>

#include <argon2.h>

#include "platform/scratch_memory.hpp"

namespace zub::crypto {
namespace {

// libargon2 takes non-const pointers, but reads its inputs only (no clearing flags are set).
std::uint8_t* input(ByteView bytes) { return const_cast<std::uint8_t*>(bytes.data()); }

// The library's context holds 32-bit lengths; without this check a size of 2^32 + 1 would be cut
// to 1.
bool fits_u32(std::size_t n) { return n <= std::numeric_limits<std::uint32_t>::max(); }

// The working memory comes from the platform layer (huge pages, kept out of core dumps); the
// library wipes it before it hands it back.
int map_argon2_memory(std::uint8_t** memory, std::size_t size) {
  *memory = platform::map_scratch_memory(size);
  // A null mapping becomes the library's own error code, which derive() then reports as text.
  return *memory != nullptr ? ARGON2_OK : ARGON2_MEMORY_ALLOCATION_ERROR;
}
void unmap_argon2_memory(std::uint8_t* memory, std::size_t size) { platform::unmap_scratch_memory(memory, size); }

// The remembered results of a test process: every input, length-prefixed, with its output.
struct RememberedArgon2 {
  SecretBytes inputs;
  SecretBytes output;
};
// Atomic because argon2id() reads it without taking the mutex.
std::atomic<bool> g_remember_results{false};
std::mutex g_remembered_mutex;
// Built on first use. Callers hold g_remembered_mutex for as long as they touch the table.
std::vector<RememberedArgon2>& remembered_results() {
  static std::vector<RememberedArgon2> results;
  return results;
}

SecretBytes all_inputs(ByteView password, ByteView salt, const Argon2idParams& params, ByteView secret,
                       ByteView associated_data) {
  const ByteView fields[] = {password, salt, secret, associated_data};
  const std::uint64_t numbers[] = {params.memory_kib, params.iterations, params.lanes, params.output_length};
  // The exact final size, since the writes below do not grow the buffer. An 8-byte password and a
  // 16-byte salt alone give 32 for the numbers, 32 for four length prefixes and 24 for the data:
  // 88 bytes.
  std::size_t size = sizeof numbers;
  for (ByteView field : fields) size += 8 + field.size();
  SecretBytes inputs(size);
  std::size_t at = 0;
  auto put_number = [&](std::uint64_t n) {
    for (int i = 0; i < 8; ++i) inputs[at++] = static_cast<std::uint8_t>(n >> (8 * i));
  };
  for (std::uint64_t n : numbers) put_number(n);
  for (ByteView field : fields) {
    // The length in front keeps password "ab" with salt "c" apart from password "a" with salt
    // "bc".
    put_number(field.size());
    for (std::uint8_t b : field) inputs[at++] = b;
  }
  return inputs;
}

Result<SecretBytes> derive(ByteView password, ByteView salt, const Argon2idParams& params, ByteView secret,
                           ByteView associated_data);

}  // namespace

void remember_argon2id_results_in_this_process() { g_remember_results = true; }

Result<SecretBytes> argon2id(ByteView password, ByteView salt, const Argon2idParams& params,
                             ByteView secret, ByteView associated_data) {
  if (!g_remember_results) return derive(password, salt, params, secret, associated_data);
  SecretBytes inputs = all_inputs(password, salt, params, secret, associated_data);
  {
    // The lock covers the lookup only, so a slow derivation does not hold up other threads. Two
    // threads that miss together both derive and store equal entries, which does no harm.
    std::lock_guard lock(g_remembered_mutex);
    for (const auto& r : remembered_results())
      if (equal_constant_time(r.inputs, inputs)) return r.output.clone();
  }
  auto out = derive(password, salt, params, secret, associated_data);
  // Failures are not remembered; the same bad input is derived and refused again.
  if (out) {
    std::lock_guard lock(g_remembered_mutex);
    // The table keeps its own copy, as `out` goes to the caller.
    remembered_results().push_back({std::move(inputs), out->clone()});
  }
  return out;
}

namespace {

Result<SecretBytes> derive(ByteView password, ByteView salt, const Argon2idParams& params, ByteView secret,
                           ByteView associated_data) {
  // Every size narrowed to 32 bits below is checked here first.
  if (!fits_u32(password.size()) || !fits_u32(salt.size()) || !fits_u32(secret.size()) ||
      !fits_u32(associated_data.size()) || !fits_u32(params.output_length))
    return fail("Argon2id input is too long");
  // The library checks the ranges too, but the output buffer is sized before it is called.
  if (params.output_length < ARGON2_MIN_OUTLEN)
    return fail("{}", argon2_error_message(ARGON2_OUTPUT_TOO_SHORT));
  SecretBytes out(params.output_length);
  argon2_context ctx{};
  // The library writes straight into `out`, which must outlive the argon2_ctx call.
  ctx.out = out.data();
  ctx.outlen = static_cast<std::uint32_t>(out.size());
  ctx.pwd = input(password);
  ctx.pwdlen = static_cast<std::uint32_t>(password.size());
  ctx.salt = input(salt);
  ctx.saltlen = static_cast<std::uint32_t>(salt.size());
  ctx.secret = input(secret);
  ctx.secretlen = static_cast<std::uint32_t>(secret.size());
  ctx.ad = input(associated_data);
  ctx.adlen = static_cast<std::uint32_t>(associated_data.size());
  ctx.t_cost = params.iterations;
  ctx.m_cost = params.memory_kib;
  ctx.lanes = params.lanes;
  ctx.threads = params.lanes;
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;  // the library wipes its working memory itself
  ctx.allocate_cbk = map_argon2_memory;
  ctx.free_cbk = unmap_argon2_memory;
  const int rc = argon2_ctx(&ctx, Argon2_id);
  if (rc != ARGON2_OK) return fail("{}", argon2_error_message(rc));
  return out;
}

}  // namespace
}  // namespace zub::crypto
