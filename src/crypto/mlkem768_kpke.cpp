// K-PKE, the inner public-key encryption scheme of ML-KEM, with k = 3, eta1 = eta2 = 2,
// du = 10, dv = 4.

#include "crypto/keccak.hpp"
#include "crypto/mlkem768_internal.hpp"

namespace zub::crypto::mlkem768::detail {
namespace {

// Row i of A-hat (transposed = false) or of its transpose; A-hat[i][j] = SampleNTT(rho || j || i).
void sample_matrix_row(PolyVec& row, ByteView rho, std::size_t i, bool transposed) {
  for (std::size_t j = 0; j < kK; ++j) {
    const auto ii = static_cast<std::uint8_t>(i), jj = static_cast<std::uint8_t>(j);
    if (transposed) {
      sample_ntt(row[j], rho, ii, jj);
    } else {
      sample_ntt(row[j], rho, jj, ii);
    }
  }
}

}  // namespace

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
  std::uint8_t nonce = 0;
  for (auto& p : s) sample_cbd2(p, sigma, nonce++);
  for (auto& p : e) sample_cbd2(p, sigma, nonce++);
  for (auto& p : s) ntt(p);
  for (auto& p : e) ntt(p);

  PolyVec row;
  for (std::size_t i = 0; i < kK; ++i) {
    sample_matrix_row(row, rho, i, false);
    Poly t;
    multiply_accumulate(t, row, s);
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

  PolyVec y;
  Poly noise, mu;
  WipeOnExit wipe_y(y);
  WipeOnExit wipe_noise(noise), wipe_mu(mu);
  std::uint8_t nonce = 0;
  for (auto& p : y) sample_cbd2(p, r, nonce++);
  for (auto& p : y) ntt(p);
  const std::uint8_t e1_nonce = nonce;
  const std::uint8_t e2_nonce = static_cast<std::uint8_t>(nonce + kK);

  // u = NTT^-1(A-hat^T y-hat) + e1, one row at a time.
  PolyVec row;
  Poly u;
  WipeOnExit wipe_u(u);
  for (std::size_t i = 0; i < kK; ++i) {
    sample_matrix_row(row, rho, i, true);
    multiply_accumulate(u, row, y);
    inverse_ntt(u);
    sample_cbd2(noise, r, static_cast<std::uint8_t>(e1_nonce + i));
    poly_add(u, noise);
    compress(u, kDu);
    byte_encode(u, kDu, ciphertext.subspan(i * 32 * kDu, 32 * kDu));
  }

  // v = NTT^-1(t-hat^T y-hat) + e2 + Decompress_1(m).
  Poly v;
  WipeOnExit wipe_v(v);
  multiply_accumulate(v, t_hat, y);
  inverse_ntt(v);
  sample_cbd2(noise, r, e2_nonce);
  poly_add(v, noise);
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
