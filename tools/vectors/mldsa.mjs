// Produces tests/vectors/mldsa65.json from a public library used as an oracle. Inputs are
// deterministic, so re-running gives a byte-identical file.
//   cd tools/vectors && npm ci && node mldsa.mjs
//
// The oracle's `extraEntropy` option is the 32-byte rnd of signing (false means all zeros, the
// deterministic variant) and `context` is the pure form's context string.
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ml_dsa65 } from '@noble/post-quantum/ml-dsa.js';

const outFile = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'tests', 'vectors', 'mldsa65.json');
const hex = (b) => Buffer.from(b).toString('hex');
const utf8 = (s) => new TextEncoder().encode(s);
const seq = (n, mul, add) => Uint8Array.from({ length: n }, (_, i) => (i * mul + add) & 0xff);
const check = (cond, what) => { if (!cond) throw new Error(`oracle check failed: ${what}`); };

const OMEGA = 55;
const K = 6;
const HINT_OFFSET = 3309 - (OMEGA + K);

// ---- Key generation ----
const seeds = [seq(32, 1, 0), new Uint8Array(32), seq(32, 37, 11), seq(32, 251, 255)];
const keys = seeds.map((seed) => {
  const pair = ml_dsa65.keygen(seed);
  check(pair.publicKey.length === 1952 && pair.secretKey.length === 4032, 'key sizes');
  return { seed, public_key: pair.publicKey, secret_key: pair.secretKey };
});

// ---- Pure signing with a context, fixed rnd ----
const messages = [new Uint8Array(0), utf8('abc'), seq(1000, 7, 3)];
const contexts = [new Uint8Array(0), utf8('zub-test-context'), seq(255, 3, 1)];
const rnds = [new Uint8Array(32), seq(32, 13, 5)];

const signatures = [];
const addSignature = (key, message, context, rnd) => {
  const sig = ml_dsa65.sign(message, keys[key].secret_key, { context, extraEntropy: rnd });
  check(ml_dsa65.verify(sig, message, keys[key].public_key, { context }), 'verify own signature');
  signatures.push({ key, message: hex(message), context: hex(context), rnd: hex(rnd), signature: hex(sig) });
  return signatures.length - 1;
};
for (const message of messages) {
  for (const context of contexts.slice(0, 2)) {
    for (const rnd of rnds) addSignature(0, message, context, rnd);
  }
}
addSignature(0, messages[1], contexts[2], rnds[1]);  // the longest context allowed
addSignature(1, messages[2], contexts[0], rnds[0]);
addSignature(2, messages[1], contexts[1], rnds[1]);
addSignature(3, messages[0], contexts[0], seq(32, 255, 200));

// ---- Sign_internal on M' directly ----
const internal = [seq(0, 1, 0), utf8('raw message without the pure prefix'), seq(77, 19, 4)].map((mp, i) => {
  const rnd = i === 0 ? new Uint8Array(32) : seq(32, 5, i);
  const sig = ml_dsa65.internal.sign(mp, keys[i].secret_key, { extraEntropy: rnd });
  check(ml_dsa65.internal.verify(sig, mp, keys[i].public_key), 'internal verify');
  return { key: i, message_prime: hex(mp), rnd: hex(rnd), signature: hex(sig) };
});

// ---- Verification results for altered signatures, messages and contexts ----
// Each case starts from signatures[base] and applies one change; `expected` is the oracle's answer.
const verifications = [];
const addVerification = (base, change) => {
  const s = signatures[base];
  const sig = Buffer.from(s.signature, 'hex');
  let message = Buffer.from(s.message, 'hex');
  let context = Buffer.from(s.context, 'hex');
  if (change.flip_byte !== undefined) sig[change.flip_byte] ^= change.flip_mask;
  if (change.set_byte !== undefined) sig[change.set_byte] = change.value;
  if (change.swap_bytes !== undefined) {
    const [a, b] = change.swap_bytes;
    [sig[a], sig[b]] = [sig[b], sig[a]];
  }
  if (change.message !== undefined) message = Buffer.from(change.message, 'hex');
  if (change.context !== undefined) context = Buffer.from(change.context, 'hex');
  const expected = ml_dsa65.verify(sig, message, keys[s.key].public_key, { context });
  verifications.push({ base, ...change, expected });
};
addVerification(0, {});
addVerification(3, { flip_byte: 0, flip_mask: 0x01 });       // challenge
addVerification(3, { flip_byte: 47, flip_mask: 0x80 });      // last challenge byte
addVerification(3, { flip_byte: 48, flip_mask: 0x01 });      // first z byte
addVerification(3, { flip_byte: 1700, flip_mask: 0x10 });    // inside z
addVerification(3, { flip_byte: HINT_OFFSET - 1, flip_mask: 0x04 });  // last z byte
addVerification(3, { flip_byte: 3308, flip_mask: 0x01 });    // last hint count
addVerification(3, { message: hex(utf8('abd')) });
addVerification(3, { context: hex(utf8('zub-test-contexu')) });
addVerification(3, { context: '' });
addVerification(0, { context: hex(utf8('zub-test-context')) });  // context added

// Hint encodings that name the same hint vector as the valid one, or one that merely differs in
// unused bytes, must be refused: there is one encoding only.
const hintTampers = (base) => {
  const sig = Buffer.from(signatures[base].signature, 'hex');
  const counts = [...sig.subarray(HINT_OFFSET + OMEGA)];
  const used = counts[K - 1];
  let prev = 0;
  for (let i = 0; i < K; ++i) {
    if (counts[i] - prev >= 2) {  // two positions in one polynomial: swap them
      addVerification(base, { swap_bytes: [HINT_OFFSET + prev, HINT_OFFSET + prev + 1] });
      addVerification(base, { set_byte: HINT_OFFSET + prev + 1, value: sig[HINT_OFFSET + prev] });
      break;
    }
    prev = counts[i];
  }
  if (used < OMEGA) addVerification(base, { set_byte: HINT_OFFSET + OMEGA - 1, value: 1 });
  addVerification(base, { set_byte: HINT_OFFSET + OMEGA + K - 1, value: OMEGA + 1 });
  if (used > 0) {
    addVerification(base, { set_byte: HINT_OFFSET + OMEGA, value: used + 1 });  // count falls later
  }
};
hintTampers(3);
hintTampers(7);

const vectors = {
  algorithm: 'ML-DSA-65',
  oracle: '@noble/post-quantum 0.5.2',
  keys: keys.map((k) => ({ seed: hex(k.seed), public_key: hex(k.public_key), secret_key: hex(k.secret_key) })),
  signatures,
  internal,
  verifications,
};
writeFileSync(outFile, JSON.stringify(vectors, null, 1) + '\n');
console.log(`wrote ${outFile}: ${keys.length} keys, ${signatures.length} signatures, ${internal.length} internal, ${verifications.length} verifications`);
