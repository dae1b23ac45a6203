// Ed25519 public keys and R values whose x is 0 (the identity, y = 1, and the point of order two,
// y = p - 1), each in its one valid encoding and with the sign bit set, which RFC 8032 §5.1.3 says
// fails to decode ("if x = 0 and x_0 = 1, decoding fails"). For every pair, a message is picked for
// which the verification equation [S]B = R + [k]A holds, with k hashed over the encodings as given,
// so that the decoding is the only thing that can refuse a case.
//   cd tools/vectors && npm ci && node ed25519_x_zero.mjs
// Oracle: @noble/curves decodes every encoding (strict RFC 8032 decoding, and the lenient one for
// the group arithmetic) and does the arithmetic; @noble/hashes gives SHA-512.
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ed25519 } from '@noble/curves/ed25519.js';
import { sha512 } from '@noble/hashes/sha2.js';

const out = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'tests', 'vectors', 'ed25519_x_zero.json');
const Point = ed25519.Point;
const L = Point.Fn.ORDER;
const hex = (b) => Buffer.from(b).toString('hex');
const fromHex = (h) => Uint8Array.from(Buffer.from(h, 'hex'));
const le = (b) => b.reduceRight((acc, x) => (acc << 8n) | BigInt(x), 0n);
const scalar = (n) => { const b = new Uint8Array(32); let v = n; for (let i = 0; i < 32; i++) { b[i] = Number(v & 0xffn); v >>= 8n; } return b; };
const withSign = (h) => { const b = fromHex(h); b[31] |= 0x80; return hex(b); };
const decodes = (h) => { try { Point.fromBytes(fromHex(h), false); return true; } catch { return false; } };
const point = (h) => Point.fromBytes(fromHex(h), true);

const identity = '01' + '00'.repeat(31);
const orderTwo = 'ec' + 'ff'.repeat(30) + '7f';
const base = hex(Point.BASE.toBytes());
const keys = [identity, withSign(identity), orderTwo, withSign(orderTwo)];
const rs = [[identity, 0n], [withSign(identity), 0n], [orderTwo, 0n], [withSign(orderTwo), 0n], [base, 1n]];

const cases = [];
for (const a of keys) {
  for (const [r, s] of rs) {
    const A = point(a), R = point(r);
    const SB = s === 0n ? Point.ZERO : Point.BASE.multiply(s);
    for (let i = 0; i < 64; i++) {
      const message = hex(new TextEncoder().encode(`x-zero case ${cases.length} try ${i}`));
      const k = le(sha512(new Uint8Array([...fromHex(r), ...fromHex(a), ...fromHex(message)]))) % L;
      const kA = k === 0n ? Point.ZERO : A.multiplyUnsafe(k);
      if (!R.add(kA).equals(SB)) continue;
      cases.push({
        public_key: a, signature: r + hex(scalar(s)), message,
        valid: decodes(a) && decodes(r),
        note: `${decodes(a) ? 'valid' : 'non-canonical (x = 0, sign bit set)'} A, ${decodes(r) ? 'valid' : 'non-canonical'} R`,
      });
      break;
    }
  }
}
if (!cases.some((c) => c.valid) || !cases.some((c) => !c.valid)) throw new Error('expected both kinds of case');
writeFileSync(out, JSON.stringify({ source: 'tools/vectors/ed25519_x_zero.mjs', cases }, null, 1) + '\n');
console.log(`${cases.length} cases (${cases.filter((c) => !c.valid).length} refused) -> ${out}`);
