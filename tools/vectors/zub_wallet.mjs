// Produces tests/vectors/zub_wallet.json from public libraries used as oracles: the ZUB Wallet's
// key derivation chain (BLAKE3 derive_key), the Ed25519, ML-DSA-65 and ML-KEM-768 keys made from
// the derived seeds, both address forms, the recovery key texts and the device binding hash.
// Inputs are fixed, so re-running gives a byte-identical file.
//   cd tools/vectors && npm ci && node zub_wallet.mjs
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { blake3 } from '@noble/hashes/blake3.js';
import { ed25519 } from '@noble/curves/ed25519.js';
import { ml_dsa65 } from '@noble/post-quantum/ml-dsa.js';
import { ml_kem768 } from '@noble/post-quantum/ml-kem.js';
import { base58, bech32, bech32m, base64 } from '@scure/base';

const outFile = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'tests', 'vectors', 'zub_wallet.json');
const hex = (b) => Buffer.from(b).toString('hex');
const utf8 = (s) => new TextEncoder().encode(s);
const seq = (n, mul, add) => Uint8Array.from({ length: n }, (_, i) => (i * mul + add) & 0xff);
const concat = (...parts) => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) { out.set(p, at); at += p.length; }
  return out;
};
const check = (cond, what) => { if (!cond) throw new Error(`oracle check failed: ${what}`); };
const deriveKey = (context, material) => {
  check(material.length === 32, 'key material is 32 bytes');
  return blake3(material, { context: utf8(context), dkLen: 32 });
};
const address = (prefix, edPub, mldsaPub) =>
  prefix + hex(blake3(concat(utf8('zub-pq-addr-v2'), edPub, mldsaPub)).slice(0, 20));
const recoveryKey = (coder, hrp, secret) =>
  coder.encode(hrp, coder.toWords(concat(Uint8Array.of(1), secret)), 1023);

const flipped = new Uint8Array(32);
flipped[31] = 1;
const entropies = [new Uint8Array(32), flipped, seq(32, 1, 0), seq(32, 37, 11), new Uint8Array(32).fill(0xff)];

const transferText = utf8('zub-mainnet-1|zub1from|zub1to|1500000|5000|8|0');
const fingerprint = utf8('zub-device-v1\nos=linux\nhost=vector-host\nuser=vector-user\n' +
  'data_dir=/data/zub\nexe_dir=/opt/zub\nportable=false\n');

const wallets = entropies.map((entropy) => {
  const root = deriveKey('zub-wallet-pq-root-v1', entropy);
  const edSeed = deriveKey('zub-wallet-pq-ed25519-v1', root);
  const edPub = ed25519.getPublicKey(edSeed);
  const mldsaSeed = deriveKey('zub-wallet-pq-dilithium-v1', root);
  const mldsa = ml_dsa65.keygen(mldsaSeed);
  const kyberD = deriveKey('zub-wallet-pq-kyber-a-v1', root);
  const kyberZ = deriveKey('zub-wallet-pq-kyber-b-v1', root);
  const kyber = ml_kem768.keygen(concat(kyberD, kyberZ));
  // The same contexts fed with the entropy in place of the root give other keys.
  const kyberFromEntropy = ml_kem768.keygen(concat(deriveKey('zub-wallet-pq-kyber-a-v1', entropy),
    deriveKey('zub-wallet-pq-kyber-b-v1', entropy)));
  check(hex(kyberFromEntropy.publicKey) !== hex(kyber.publicKey), 'root feeds the kyber contexts');
  const edSig = ed25519.sign(transferText, edSeed);
  check(ed25519.verify(edSig, transferText, edPub), 'ed25519 verifies');
  const bindingKey = deriveKey('zub-wallet-device-binding-v1', entropy);
  const deviceHash = blake3(concat(utf8('zub-wallet-device-binding-v1'), bindingKey, fingerprint));
  const walletKey = recoveryKey(bech32m, 'zubwlt', entropy);
  check(walletKey.length === 66, 'recovery key length');
  return {
    entropy: hex(entropy),
    root: hex(root),
    ed25519_seed: hex(edSeed),
    ed25519_public_key: hex(edPub),
    ed25519_pubkey_b58: base58.encode(edPub),
    ed25519_pubkey_b64: base64.encode(edPub),
    mldsa_seed: hex(mldsaSeed),
    dilithium_pubkey_hex: hex(mldsa.publicKey),
    kyber_d: hex(kyberD),
    kyber_z: hex(kyberZ),
    kyber_pubkey_hex: hex(kyber.publicKey),
    kyber_pubkey_hex_from_entropy: hex(kyberFromEntropy.publicKey),
    zub_address: address('zub1', edPub, mldsa.publicKey),
    zub_pq_address: address('zubi1', edPub, mldsa.publicKey),
    zub_address_keys_swapped: address('zub1', mldsa.publicKey, edPub),
    recovery_key: walletKey,
    recovery_key_bech32: recoveryKey(bech32, 'zubwlt', entropy),
    profile_recovery_key: recoveryKey(bech32m, 'zubprf', entropy),
    transfer_ed25519_signature: hex(edSig),
    transfer_signature_b58: base58.encode(edSig),
    device_hash: hex(deviceHash),
  };
});

// Recovery-key-shaped texts with a correct bech32m checksum but a payload the decoder refuses.
const badPayloads = [
  { why: 'no version byte', text: bech32m.encode('zubwlt', bech32m.toWords(seq(32, 3, 1)), 1023) },
  { why: 'payload of 34 bytes', text: bech32m.encode('zubwlt', bech32m.toWords(concat(Uint8Array.of(1), seq(33, 3, 1))), 1023) },
  { why: 'version byte 2', text: bech32m.encode('zubwlt', bech32m.toWords(concat(Uint8Array.of(2), seq(32, 3, 1))), 1023) },
];

const doc = {
  source: '@noble/hashes blake3, @noble/curves ed25519, @noble/post-quantum ml_dsa65 and ml_kem768, @scure/base',
  transfer_text: Buffer.from(transferText).toString('utf8'),
  device_fingerprint: Buffer.from(fingerprint).toString('utf8'),
  wallets,
  bad_recovery_keys: badPayloads,
};
writeFileSync(outFile, JSON.stringify(doc, null, 1) + '\n');
console.log(`wrote ${outFile}`);
