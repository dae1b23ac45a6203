// Produces tests/vectors/multi_wallet.json from public libraries used as oracles: the BIP-39
// English list (compared with the committed copy), BIP-39 entropy -> phrase -> seed, the six
// chain addresses of two phrases, and signed legacy (EIP-155) and EIP-1559 transfers.
// Inputs are fixed, so re-running gives a byte-identical file.
//   cd tools/vectors && npm ci && node multi_wallet.mjs
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { entropyToMnemonic, mnemonicToSeedSync, validateMnemonic } from '@scure/bip39';
import { wordlist as english } from '@scure/bip39/wordlists/english.js';
import { HDKey } from '@scure/bip32';
import { base58, base58check, bech32 } from '@scure/base';
import { sha256 } from '@noble/hashes/sha2.js';
import { ripemd160 } from '@noble/hashes/legacy.js';
import { keccak_256 } from '@noble/hashes/sha3.js';
import { ed25519 } from '@noble/curves/ed25519.js';
import { deriveEd25519Path } from '@ton/crypto';
import { WalletContractV4 } from '@ton/ton';
import { HDNodeWallet, Transaction, Wallet, getAddress } from 'ethers';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const outFile = join(root, 'tests', 'vectors', 'multi_wallet.json');
const hex = (b) => Buffer.from(b).toString('hex');
const check = (cond, what) => { if (!cond) throw new Error(`oracle check failed: ${what}`); };
const seq = (n, mul, add) => Uint8Array.from({ length: n }, (_, i) => (i * mul + add) & 0xff);

// The committed word list must be the oracle's, word for word.
const committed = [...readFileSync(join(root, 'src', 'seeds', 'english_wordlist.inc'), 'utf8')
  .matchAll(/^"([a-z]+)",$/gm)].map((m) => m[1]);
check(committed.length === 2048 && english.length === 2048, 'both lists hold 2048 words');
committed.forEach((w, i) => check(w === english[i], `word ${i}: ${w} vs ${english[i]}`));
const wordlistSha256 = hex(sha256(new TextEncoder().encode(english.join('\n'))));

// BIP-39: entropy -> phrase -> seed, with the reference passphrase "TREZOR" and with none.
const entropies = [
  new Uint8Array(16), new Uint8Array(16).fill(0x7f), new Uint8Array(16).fill(0xff),
  new Uint8Array(24), seq(24, 13, 5), new Uint8Array(32), new Uint8Array(32).fill(0x7f),
  new Uint8Array(32).fill(0xff), seq(32, 37, 11), seq(32, 1, 200),
];
const bip39 = entropies.map((e) => {
  const phrase = entropyToMnemonic(e, english);
  check(validateMnemonic(phrase, english), 'phrase validates');
  return {
    entropy: hex(e),
    phrase,
    seed_trezor: hex(mnemonicToSeedSync(phrase, 'TREZOR')),
    seed: hex(mnemonicToSeedSync(phrase, '')),
  };
});

// The six addresses of a phrase, each from a library of its own chain where one exists.
function addresses(phrase) {
  const seed = mnemonicToSeedSync(phrase, '');
  const master = HDKey.fromMasterSeed(seed);
  const evmAccount = (path) => keccak_256(secpUncompressed(master.derive(path))).slice(-20);
  const ethWallet = HDNodeWallet.fromPhrase(phrase, '', "m/44'/60'/0'/0/0");
  const ethAccount = evmAccount("m/44'/60'/0'/0/0");
  check(getAddress('0x' + hex(ethAccount)) === ethWallet.address, 'ethers and bip32 agree');
  const trx = base58check(sha256).encode(Uint8Array.of(0x41, ...evmAccount("m/44'/195'/0'/0/0")));
  const btcKey = master.derive("m/84'/0'/0'/0/0");
  const program = ripemd160(sha256(btcKey.publicKey));
  const btc = bech32.encode('bc', [0, ...bech32.toWords(program)]);
  const sol = base58.encode(ed25519.getPublicKey(slip10(seed, [44, 501, 0, 0])));
  const tonPub = ed25519.getPublicKey(slip10(seed, [44, 607, 0, 0]));
  const ton = WalletContractV4.create({ workchain: 0, publicKey: Buffer.from(tonPub) })
    .address.toString({ urlSafe: true, bounceable: false, testOnly: false });
  return {
    phrase,
    eth_private_key: hex(master.derive("m/44'/60'/0'/0/0").privateKey),
    eth: ethWallet.address.toLowerCase(),
    eth_eip55: ethWallet.address,
    trx, btc, sol, ton,
    ton_public_key: hex(tonPub),
  };
}
function secpUncompressed(node) {
  // @scure/bip32 gives the compressed key; ethers' SigningKey expands it.
  return Buffer.from(new Wallet('0x' + hex(node.privateKey)).signingKey.publicKey.slice(4), 'hex');
}
// SLIP-10 Ed25519 from @ton/crypto (hardened indices).
function slip10(seed, path) {
  return deriveEd25519PathSync(seed, path);
}
const tonSlip10 = {};
async function precompute(seed, path) {
  tonSlip10[hex(seed) + path.join('/')] = new Uint8Array(await deriveEd25519Path(Buffer.from(seed), path));
}
function deriveEd25519PathSync(seed, path) {
  const v = tonSlip10[hex(seed) + path.join('/')];
  check(v !== undefined, 'slip10 key computed');
  return v;
}

const phrases = [
  'legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth title',
  entropyToMnemonic(seq(32, 37, 11), english),
];
for (const p of phrases) {
  const seed = mnemonicToSeedSync(p, '');
  await precompute(seed, [44, 501, 0, 0]);
  await precompute(seed, [44, 607, 0, 0]);
}
const wallets = phrases.map(addresses);

// Signed transfers with a fixed key: ethers' serialisation and hashes.
const key = '0x' + '4646464646464646464646464646464646464646464646464646464646464646';
const signer = new Wallet(key);
const to = '0x3535353535353535353535353535353535353535';
const txs = [
  { type: 0, chainId: 1, nonce: 9, gasPrice: 20000000000n, gasLimit: 21000n, to, value: 1000000000000000000n },
  { type: 0, chainId: 56, nonce: 0, gasPrice: 3000000000n, gasLimit: 21000n, to, value: 0n },
  { type: 0, chainId: 11155111, nonce: 300, gasPrice: 1n, gasLimit: 30000n, to, value: 12345678901234567890n },
  { type: 2, chainId: 1, nonce: 0, maxPriorityFeePerGas: 1500000000n, maxFeePerGas: 21500000000n, gasLimit: 21000n, to, value: 10000000000000000n },
  { type: 2, chainId: 97, nonce: 70000, maxPriorityFeePerGas: 0n, maxFeePerGas: 340282366920938463463374607431768211455n, gasLimit: 18446744073709551615n, to, value: 1n },
];
const transactions = [];
for (const t of txs) {
  const tx = Transaction.from(t);
  const unsigned = tx.unsignedSerialized;
  const signing_hash = tx.unsignedHash;
  const signed = Transaction.from(await signer.signTransaction(t));
  check(signed.from === signer.address, 'signature recovers the signer');
  transactions.push({
    type: t.type, chain_id: t.chainId, nonce: t.nonce,
    gas_price: (t.gasPrice ?? 0n).toString(),
    max_priority_fee_per_gas: (t.maxPriorityFeePerGas ?? 0n).toString(),
    max_fee_per_gas: (t.maxFeePerGas ?? 0n).toString(),
    gas_limit: t.gasLimit.toString(), to, value: t.value.toString(),
    unsigned, signing_hash, raw_tx: signed.serialized, tx_hash: signed.hash,
    v: t.type === 0 ? Number(signed.signature.networkV) : signed.signature.yParity,
  });
}

const out = {
  wordlist_sha256: wordlistSha256,
  bip39,
  wallets,
  evm_private_key: key.slice(2),
  evm_sender: signer.address,
  transactions,
};
writeFileSync(outFile, JSON.stringify(out, null, 2) + '\n');
console.log(`wrote ${outFile}`);
