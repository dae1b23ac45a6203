// Produces tests/vectors/blake3.json and tests/vectors/slhdsa_sha2_128s.json from public libraries
// used as oracles. Inputs are deterministic, so re-running gives byte-identical files.
//   cd tools/vectors && npm ci && node blake3_slhdsa.mjs
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { blake3 } from '@noble/hashes/blake3.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { slh_dsa_sha2_128s } from '@noble/post-quantum/slh-dsa.js';

const outDir = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'tests', 'vectors');
const hex = (b) => Buffer.from(b).toString('hex');
const utf8 = (s) => new TextEncoder().encode(s);
const seq = (n, mul, add) => Uint8Array.from({ length: n }, (_, i) => (i * mul + add) & 0xff);

// ---- BLAKE3: the customary input pattern (byte i is i mod 251) ----
const blake3Key = utf8('whats the Elvish word for friend');
const blake3Context = 'BLAKE3 2019-12-27 16:29:52 test vectors context';
const lengths = [0, 1, 63, 64, 65, 1023, 1024, 1025, 2048, 2049, 3072, 3073, 4096, 4097, 5120, 5121,
  6144, 6145, 7168, 7169, 8192, 8193, 16384, 31744, 102400];
const cases = lengths.map((n) => {
  const input = Uint8Array.from({ length: n }, (_, i) => i % 251);
  return {
    input_len: n,
    hash: hex(blake3(input)),
    keyed_hash: hex(blake3(input, { key: blake3Key })),
    derive_key: hex(blake3(input, { context: utf8(blake3Context) })),
  };
});
const xofInput = Uint8Array.from({ length: 3073 }, (_, i) => i % 251);
const xofLen = 1031;  // crosses 16 output blocks and ends inside one
const blake3Vectors = {
  key: hex(blake3Key),
  context: blake3Context,
  cases,
  xof: {
    input_len: xofInput.length,
    out_len: xofLen,
    hash: hex(blake3(xofInput, { dkLen: xofLen })),
    keyed_hash: hex(blake3(xofInput, { key: blake3Key, dkLen: xofLen })),
    derive_key: hex(blake3(xofInput, { context: utf8(blake3Context), dkLen: xofLen })),
  },
};
writeFileSync(join(outDir, 'blake3.json'), JSON.stringify(blake3Vectors, null, 1) + '\n');

// ---- SLH-DSA-SHA2-128s ----
const slh = slh_dsa_sha2_128s;
const keys = [
  { sk_seed: seq(16, 1, 0), sk_prf: seq(16, 1, 16), pk_seed: seq(16, 1, 32) },
  { sk_seed: seq(16, 37, 11), sk_prf: seq(16, 59, 201), pk_seed: seq(16, 83, 7) },
].map((k) => {
  const pair = slh.keygen(Uint8Array.from([...k.sk_seed, ...k.sk_prf, ...k.pk_seed]));
  return { ...k, public_key: pair.publicKey, secret_key: pair.secretKey };
});

const signatures = [];
const sign = (key, message, context, addrnd, full) => {
  const opts = { context: utf8(context), extraEntropy: addrnd ?? false };
  const sig = slh.sign(message, key.secret_key, opts);
  if (!slh.verify(sig, message, key.public_key, { context: utf8(context) })) throw new Error('oracle verify');
  const tampered = Uint8Array.from(sig);
  tampered[4000] ^= 0x10;
  const tamperedValid = slh.verify(tampered, message, key.public_key, { context: utf8(context) });
  const wrongContext = slh.verify(sig, message, key.public_key, { context: utf8(context + 'x') });
  signatures.push({
    key: keys.indexOf(key),
    message: hex(message),
    context,
    addrnd: addrnd ? hex(addrnd) : '',
    signature_sha256: hex(sha256(sig)),
    signature: full ? hex(sig) : undefined,
    tampered_byte: 4000,
    tampered_valid: tamperedValid,
    wrong_context_valid: wrongContext,
  });
};
sign(keys[0], utf8('zub release manifest'), 'zub-slh-dsa-v1', undefined, true);
sign(keys[0], utf8('zub release manifest'), '', undefined, false);
sign(keys[1], seq(200, 13, 5), 'zub-slh-dsa-v1', undefined, false);
sign(keys[1], new Uint8Array(0), '', seq(16, 7, 99), false);

const slhVectors = {
  keys: keys.map((k) => ({
    sk_seed: hex(k.sk_seed),
    sk_prf: hex(k.sk_prf),
    pk_seed: hex(k.pk_seed),
    public_key: hex(k.public_key),
    secret_key: hex(k.secret_key),
  })),
  signatures,
};
writeFileSync(join(outDir, 'slhdsa_sha2_128s.json'), JSON.stringify(slhVectors, null, 1) + '\n');
