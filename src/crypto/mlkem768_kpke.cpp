// K-PKE, the inner public-key encryption scheme of ML-KEM, with k = 3, eta1 = eta2 = 2,
// du = 10, dv = 4.

#include "crypto/keccak.hpp"
#include "crypto/mlkem768_internal.hpp"

namespace zub::crypto::mlkem768::detail {
void kpke_keygen(ByteView d, MutableByteView ek_pke, MutableByteView dk_pke) {
  std::array<std::uint8_t, 64> rho_sigma;
  WipeOnExit wipe_seed(rho_sigma);
  {
    auto g = KeccakSponge::sha3_512();
    g.absorb(d);
    const std::uint8_t k = kK;
    g.absorb(ByteView(&k, 1));
    g.squeeze(rho_sigma);
  }
  const ByteView rho(rho_sigma.data(), 32), sigma(rho_sigma.data() + 32, 32);

  PolyVec s, e;
  WipeOnExit wipe_s(s), wipe_e(e);
  Poly* const noise[2 * kK] = {&s[0], &s[1], &s[2], &e[0], &e[1], &e[2]};
  sample_cbd2_many(noise, 2 * kK, sigma, 0);  // s with nonces 0..2, e with 3..5
  for (auto& p : s) ntt(p);
  for (auto& p : e) ntt(p);

  Matrix a;
  sample_matrix(a, rho, false);
  for (std::size_t i = 0; i < kK; ++i) {
    Poly t;
    multiply_accumulate(t, a[i], s);
    poly_add(t, e[i]);
    byte_encode(t, 12, ek_pke.subspan(i * kPolyBytes, kPolyBytes));
    byte_encode(s[i], 12, dk_pke.subspan(i * kPolyBytes, kPolyBytes));
  }
  std::copy(rho.begin(), rho.end(), ek_pke.begin() + kK * kPolyBytes);
}

void kpke_encrypt(ByteView ek_pke, ByteView m, ByteView r, MutableByteView ciphertext) {
  const ByteView rho = ek_pke.subspan(kK * kPolyBytes, 32);
  PolyVec t_hat;
  for (std::size_t i = 0; i < kK; ++i) {
    byte_decode(t_hat[i], 12, ek_pke.subspan(i * kPolyBytes, kPolyBytes));
    reduce_once(t_hat[i]);  // callers check the key; this keeps arithmetic in range regardless
  }

  PolyVec y, e1;
  Poly e2, mu;
  WipeOnExit wipe_y(y), wipe_e1(e1);
  WipeOnExit wipe_e2(e2), wipe_mu(mu);
  Poly* const noise[2 * kK + 1] = {&y[0], &y[1], &y[2], &e1[0], &e1[1], &e1[2], &e2};
  sample_cbd2_many(noise, 2 * kK + 1, r, 0);  // y with nonces 0..2, e1 with 3..5, e2 with 6
  for (auto& p : y) ntt(p);

  // u = NTT^-1(A-hat^T y-hat) + e1, one row at a time.
  Matrix a_t;
  sample_matrix(a_t, rho, true);
  Poly u;
  WipeOnExit wipe_u(u);
  for (std::size_t i = 0; i < kK; ++i) {
    multiply_accumulate(u, a_t[i], y);
    inverse_ntt(u);
    poly_add(u, e1[i]);
    compress(u, kDu);
    byte_encode(u, kDu, ciphertext.subspan(i * 32 * kDu, 32 * kDu));
  }

  // v = NTT^-1(t-hat^T y-hat) + e2 + Decompress_1(m).
  Poly v;
  WipeOnExit wipe_v(v);
  multiply_accumulate(v, t_hat, y);
  inverse_ntt(v);
  poly_add(v, e2);
  byte_decode(mu, 1, m);
  decompress(mu, 1);
  poly_add(v, mu);
  compress(v, kDv);
  byte_encode(v, kDv, ciphertext.subspan(kU_Bytes, kV_Bytes));
}

void kpke_decrypt(ByteView dk_pke, ByteView ciphertext, MutableByteView m) {
  PolyVec u, s;
  Poly w;
  WipeOnExit wipe_s(s);
  WipeOnExit wipe_w(w);
  for (std::size_t i = 0; i < kK; ++i) {
    byte_decode(u[i], kDu, ciphertext.subspan(i * 32 * kDu, 32 * kDu));
    decompress(u[i], kDu);
    ntt(u[i]);
    byte_decode(s[i], 12, dk_pke.subspan(i * kPolyBytes, kPolyBytes));
    reduce_once(s[i]);
  }
  multiply_accumulate(w, s, u);
  inverse_ntt(w);
  Poly v;
  WipeOnExit wipe_v(v);
  byte_decode(v, kDv, ciphertext.subspan(kU_Bytes, kV_Bytes));
  decompress(v, kDv);
  poly_sub(v, w);  // v - NTT^-1(s-hat^T u-hat): the message plus small noise
  compress(v, 1);
  byte_encode(v, 1, m);
}

}  // namespace zub::crypto::mlkem768::detail
