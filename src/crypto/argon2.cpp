#include "crypto/argon2.hpp"

#include <limits>

#include <argon2.h>

namespace zub::crypto {
namespace {

// libargon2 takes non-const pointers, but reads its inputs only (no clearing flags are set).
std::uint8_t* input(ByteView bytes) { return const_cast<std::uint8_t*>(bytes.data()); }

bool fits_u32(std::size_t n) { return n <= std::numeric_limits<std::uint32_t>::max(); }

}  // namespace

Result<SecretBytes> argon2id(ByteView password, ByteView salt, const Argon2idParams& params,
                             ByteView secret, ByteView associated_data) {
  if (!fits_u32(password.size()) || !fits_u32(salt.size()) || !fits_u32(secret.size()) ||
      !fits_u32(associated_data.size()) || !fits_u32(params.output_length))
    return fail("Argon2id input is too long");
  // The library checks the ranges too, but the output buffer is sized before it is called.
  if (params.output_length < ARGON2_MIN_OUTLEN)
    return fail("{}", argon2_error_message(ARGON2_OUTPUT_TOO_SHORT));
  SecretBytes out(params.output_length);
  argon2_context ctx{};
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
  const int rc = argon2_ctx(&ctx, Argon2_id);
  if (rc != ARGON2_OK) return fail("{}", argon2_error_message(rc));
  return out;
}

}  // namespace zub::crypto
