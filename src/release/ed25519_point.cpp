// Decoding check of an Ed25519 public key (RFC 8032, 5.1.3): the 32 bytes must name a point of
// the curve. The signature libraries fold this into verification; the release check reports a
// broken key on its own, so it decodes the point here. Only public data is involved, so plain
// (not constant-time) arithmetic modulo p = 2^255 - 19 is fine.

#include <array>
#include <cstdint>

#include "release/verify.hpp"

namespace zub::release {

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;
using Fe = std::array<u64, 4>;  // little-endian limbs, kept below 2^256

constexpr Fe kP = {0xffffffffffffffedULL, 0xffffffffffffffffULL, 0xffffffffffffffffULL,
                   0x7fffffffffffffffULL};
// d = -121665 / 121666 mod p
constexpr Fe kD = {0x75eb4dca135978a3ULL, 0x00700a4d4141d8abULL, 0x8cc740797779e898ULL,
                   0x52036cee2b6ffe73ULL};

bool less_than(const Fe& a, const Fe& b) {
  for (int i = 3; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return false;
}

Fe sub_raw(const Fe& a, const Fe& b) {
  Fe r{};
  u64 borrow = 0;
  for (int i = 0; i < 4; ++i) {
    const u128 diff = static_cast<u128>(a[i]) - b[i] - borrow;
    r[i] = static_cast<u64>(diff);
    borrow = static_cast<u64>(diff >> 64) ? 1 : 0;
  }
  return r;
}

Fe canonical(Fe a) {
  while (!less_than(a, kP)) a = sub_raw(a, kP);
  return a;
}

// a + b*38 folding of an eight-limb product (2^256 = 38 mod p).
Fe reduce(const std::array<u64, 8>& t) {
  Fe r{};
  u128 carry = 0;
  for (int i = 0; i < 4; ++i) {
    const u128 v = static_cast<u128>(t[i]) + static_cast<u128>(t[i + 4]) * 38 + carry;
    r[i] = static_cast<u64>(v);
    carry = v >> 64;
  }
  while (carry != 0) {
    u128 v = static_cast<u128>(r[0]) + carry * 38;
    r[0] = static_cast<u64>(v);
    carry = v >> 64;
    for (int i = 1; i < 4 && carry != 0; ++i) {
      v = static_cast<u128>(r[i]) + carry;
      r[i] = static_cast<u64>(v);
      carry = v >> 64;
    }
  }
  return r;
}

Fe mul(const Fe& a, const Fe& b) {
  std::array<u64, 8> t{};
  for (int i = 0; i < 4; ++i) {
    u128 carry = 0;
    for (int j = 0; j < 4; ++j) {
      const u128 v = static_cast<u128>(a[i]) * b[j] + t[i + j] + carry;
      t[i + j] = static_cast<u64>(v);
      carry = v >> 64;
    }
    t[i + 4] = static_cast<u64>(carry);
  }
  return reduce(t);
}

Fe add(const Fe& a, const Fe& b) {
  std::array<u64, 8> t{};
  u128 carry = 0;
  for (int i = 0; i < 4; ++i) {
    const u128 v = static_cast<u128>(a[i]) + b[i] + carry;
    t[i] = static_cast<u64>(v);
    carry = v >> 64;
  }
  t[4] = static_cast<u64>(carry);
  return reduce(t);
}

Fe sub(const Fe& a, const Fe& b) { return add(canonical(a), sub_raw(kP, canonical(b))); }

// a^e for an exponent given as limbs.
Fe power(const Fe& a, const Fe& e) {
  Fe result = {1, 0, 0, 0};
  for (int limb = 3; limb >= 0; --limb) {
    for (int bit = 63; bit >= 0; --bit) {
      result = mul(result, result);
      if ((e[limb] >> bit) & 1) result = mul(result, a);
    }
  }
  return result;
}

bool equal(const Fe& a, const Fe& b) { return canonical(a) == canonical(b); }
bool is_zero(const Fe& a) { return canonical(a) == Fe{}; }

}  // namespace

Status ed25519_public_key_check(ByteView key) {
  if (key.size() != kEd25519KeyBytes)
    return fail("Ed25519 public key length: expected {}, got {}", kEd25519KeyBytes, key.size());
  Fe y{};
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 8; ++b) y[i] |= static_cast<u64>(key[i * 8 + b]) << (8 * b);
  const bool x_sign = (y[3] >> 63) != 0;
  y[3] &= 0x7fffffffffffffffULL;
  if (!less_than(y, kP)) return fail("point y coordinate is not reduced");

  const Fe one = {1, 0, 0, 0};
  const Fe yy = mul(y, y);
  const Fe u = sub(yy, one);           // y^2 - 1
  const Fe v = add(mul(kD, yy), one);  // d y^2 + 1
  // x = u v^3 (u v^7)^((p-5)/8); the point exists when v x^2 is u or -u.
  const Fe v3 = mul(mul(v, v), v);
  const Fe v7 = mul(mul(v3, v3), v);
  const Fe exp = {0xfffffffffffffffdULL, 0xffffffffffffffffULL, 0xffffffffffffffffULL,
                  0x0fffffffffffffffULL};  // (p - 5) / 8
  const Fe x = mul(mul(u, v3), power(mul(u, v7), exp));
  const Fe vxx = mul(v, mul(x, x));
  const Fe minus_u = sub(Fe{}, u);
  if (!equal(vxx, u) && !equal(vxx, minus_u)) return fail("not a point on the curve");
  if (is_zero(u) && x_sign) return fail("x is zero but its sign bit is set");
  return {};
}

}  // namespace zub::release
