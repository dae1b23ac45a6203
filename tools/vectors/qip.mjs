// QIP attestations checked across implementations, with public libraries as the oracle:
//   cd tools/vectors && npm ci && node qip.mjs
// 1. Writes tests/vectors/qip/oracle_v2.qip: a version 2 attestation of artifact.txt made here
//    from fixed seeds (Ed25519 and ML-DSA-65 with zero signing randomness), which the client
//    must accept.
// 2. Checks tests/vectors/qip/client_v2.qip, an attestation the client made (the test
//    QipVectors.ClientAttestationForTheOracle writes it when ZUB_QIP_WRITE_VECTOR names a path):
//    the hash, both signatures and the author address must hold here too; any fault stops the run.
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createHash } from 'node:crypto';
import { blake3 } from '@noble/hashes/blake3.js';
import { ed25519 } from '@noble/curves/ed25519.js';
import { ml_dsa65 } from '@noble/post-quantum/ml-dsa.js';
import { base58 } from '@scure/base';

const dir = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'tests', 'vectors', 'qip');
const hex = (b) => Buffer.from(b).toString('hex');
const utf8 = (s) => new TextEncoder().encode(s);
const concat = (...parts) => Uint8Array.from(parts.flatMap((p) => [...p]));
const address = (edPub, mldsaPub) => 'zubi1' + hex(blake3(concat(utf8('zub-pq-addr-v2'), edPub, mldsaPub)).slice(0, 20));
const check = (cond, what) => { if (!cond) throw new Error(`check failed: ${what}`); };
const signedText = (r) => [
  'zub_qip_attestation_v2', r.artifact_kind, r.artifact_hash_alg, r.artifact_hash, r.author_profile_id,
  r.author_pubkey, r.author_dilithium_pubkey, r.signed_at,
].join('\n');

const artifact = readFileSync(join(dir, 'artifact.txt'));
const artifactHash = createHash('sha256').update(artifact).digest('hex');

// ---- 1. The oracle's attestation ----
const edSeed = Uint8Array.from({ length: 32 }, (_, i) => (i * 7 + 3) & 0xff);
const mldsa = ml_dsa65.keygen(Uint8Array.from({ length: 32 }, (_, i) => (i * 13 + 5) & 0xff));
const edPub = ed25519.getPublicKey(edSeed);
const record = {
  type: 'zub_qip_attestation_v2',
  version: 2,
  artifact_kind: 'file',
  artifact_name: 'artifact.txt',
  artifact_hash_alg: 'sha256',
  artifact_hash: artifactHash,
  author_profile_id: address(edPub, mldsa.publicKey),
  author_pubkey: base58.encode(edPub),
  author_dilithium_pubkey: hex(mldsa.publicKey),
  signature_alg: 'ed25519+ml-dsa',
  signature: '',
  dilithium_signature: '',
  signed_at: '2026-03-04T05:06:07Z',
  zub_record: { published: false, record_id: '', height: 0, tx_hash: '', qip_root: '', proof: [] },
};
const text = utf8(signedText(record));
record.signature = base58.encode(ed25519.sign(text, edSeed));
record.dilithium_signature = hex(ml_dsa65.sign(text, mldsa.secretKey, { extraEntropy: false }));
writeFileSync(join(dir, 'oracle_v2.qip'), JSON.stringify(record, null, 2));

// ---- 2. The client's attestation, checked here ----
const client = JSON.parse(readFileSync(join(dir, 'client_v2.qip'), 'utf8'));
check(client.type === 'zub_qip_attestation_v2' && client.version === 2, 'kind');
check(client.artifact_hash === artifactHash, 'artifact hash');
const clientText = utf8(signedText(client));
const clientEd = base58.decode(client.author_pubkey);
const clientMldsa = Buffer.from(client.author_dilithium_pubkey, 'hex');
check(ed25519.verify(base58.decode(client.signature), clientText, clientEd), 'Ed25519 signature');
check(ml_dsa65.verify(Buffer.from(client.dilithium_signature, 'hex'), clientText, clientMldsa), 'ML-DSA-65 signature');
check(address(clientEd, clientMldsa) === client.author_profile_id, 'author address');
console.log('client attestation verified; oracle attestation written');
