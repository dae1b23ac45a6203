// Produces tests/vectors/keccak.json and tests/vectors/mlkem768.json from public libraries used as
// oracles. Inputs are deterministic, so re-running gives byte-identical files.
//   cd tools/vectors && npm ci && node mlkem_keccak.mjs
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { sha3_256, sha3_512, shake128, shake256, keccak_256 } from '@noble/hashes/sha3.js';
import { ml_kem768 } from '@noble/post-quantum/ml-kem.js';

const outDir = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'tests', 'vectors');
const hex = (b) => Buffer.from(b).toString('hex');

// Input of length n: byte i is (i * 7 + 3) mod 251, so no two block-sized slices repeat.
const pattern = (n, mul = 7, add = 3) => Uint8Array.from({ length: n }, (_, i) => (i * mul + add) % 251);

// ---- Keccak family ----
const lengths = [0, 1, 71, 72, 73, 135, 136, 137, 167, 168, 169, 200, 1000];
const hashes = [];
for (const n of lengths) {
  const msg = pattern(n);
  hashes.push({
    input: hex(msg),
    sha3_256: hex(sha3_256(msg)),
    sha3_512: hex(sha3_512(msg)),
    keccak256: hex(keccak_256(msg)),
  });
}
const xofs = [];
for (const n of [0, 1, 136, 168, 200]) {
  for (const outLen of [1, 32, 168, 500]) {
    const msg = pattern(n, 13, 5);
    xofs.push({
      input: hex(msg),
      out_len: outLen,
      shake128: hex(shake128(msg, { dkLen: outLen })),
      shake256: hex(shake256(msg, { dkLen: outLen })),
    });
  }
}
writeFileSync(join(outDir, 'keccak.json'), JSON.stringify({ hashes, xofs }, null, 1) + '\n');

// ---- ML-KEM-768 ----
const seeds = [
  new Uint8Array(64),
  Uint8Array.from({ length: 64 }, () => 0xff),
  pattern(64, 29, 11),
  pattern(64, 101, 200),
];
const messages = [pattern(32, 3, 1), new Uint8Array(32), Uint8Array.from({ length: 32 }, () => 0xff), pattern(32, 17, 90)];
const mlkem = [];
seeds.forEach((seed, i) => {
  const keys = ml_kem768.keygen(seed);
  const m = messages[i];
  const { cipherText, sharedSecret } = ml_kem768.encapsulate(keys.publicKey, m);
  const back = ml_kem768.decapsulate(cipherText, keys.secretKey);
  if (hex(back) !== hex(sharedSecret)) throw new Error('oracle round trip failed');
  // Implicit rejection: one flipped bit in the ciphertext gives the pseudo-random key J(z || c').
  const tampered = Uint8Array.from(cipherText);
  tampered[(i * 389) % tampered.length] ^= 1 << (i % 8);
  const rejected = ml_kem768.decapsulate(tampered, keys.secretKey);
  mlkem.push({
    seed: hex(seed),
    encaps_key: hex(keys.publicKey),
    decaps_key: hex(keys.secretKey),
    m: hex(m),
    ciphertext: hex(cipherText),
    shared_secret: hex(sharedSecret),
    tampered_ciphertext: hex(tampered),
    rejected_shared_secret: hex(rejected),
  });
});
writeFileSync(join(outDir, 'mlkem768.json'), JSON.stringify({ cases: mlkem }, null, 1) + '\n');
console.log(`wrote ${hashes.length + xofs.length} Keccak cases and ${mlkem.length} ML-KEM-768 cases`);
