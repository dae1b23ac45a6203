#!/usr/bin/env python3
"""Produces tests/vectors/nft_merkle.json: NFT content Merkle roots and identifiers computed
independently of the client, with the b3sum tool (the BLAKE3 team's reference command) as the
hash oracle. Inputs are deterministic, so re-running gives a byte-identical file.
    python3 tools/vectors/nft_merkle.py
"""
import json
import pathlib
import subprocess

OUT = pathlib.Path(__file__).resolve().parents[2] / 'tests' / 'vectors' / 'nft_merkle.json'
CHUNK = 65536


def b3(data: bytes) -> str:
    out = subprocess.run(['b3sum', '--no-names'], input=data, capture_output=True, check=True)
    return out.stdout.decode().strip()


def content(n: int) -> bytes:
    return bytes(i % 251 for i in range(n))


def root(chunks, chunk_tag, leaf_tag, node_tag, empty_text, ident):
    if not chunks:
        return b3(empty_text.encode())
    level = []
    for i, c in enumerate(chunks):
        h = b3(f'{chunk_tag}\n{ident}\n{i}\n'.encode() + c)
        level.append(b3(f'{leaf_tag}\n{i}\n{h}'.encode()))
    width = 1
    while width < len(level):
        width *= 2
    level += [level[-1]] * (width - len(level))
    while len(level) > 1:
        level = [b3(f'{node_tag}\n{level[i]}\n{level[i + 1]}'.encode())
                 for i in range(0, len(level), 2)]
    return level[0]


def chunked(data):
    return [data[i:i + CHUNK] for i in range(0, len(data), CHUNK)]


def file_root(asset_id, data):
    return root(chunked(data), 'zub_nft_chunk_v1', 'zub_nft_leaf_v1', 'zub_nft_node_v1',
                'zub_nft_empty_root_v1', asset_id)


def code_root(code_id, data):
    return root(chunked(data), 'zub_code_nft_source_chunk_v1', 'zub_code_nft_source_leaf_v1',
                'zub_code_nft_source_node_v1', 'zub_code_nft_empty_source_root_v1', code_id)


CREATOR = 'zubi1' + '0123456789abcdef' * 2 + '01234567'
CREATED = '2026-03-01T12:00:05Z'
SIZES = [0, 1, 65535, 65536, 65537, 150000, 200000, 300000]

files = []
for n in SIZES:
    data = content(n)
    content_hash = b3(data)
    name = f'  picture {n}\t'
    asset_id = b3(f'zub_nft_asset_id_v1\n{CREATOR}\n{name.strip()}\n{CREATED}\n{content_hash}'.encode())
    files.append({'size': n, 'name': name, 'content_hash': content_hash, 'asset_id': asset_id,
                  'merkle_root': file_root(asset_id, data)})

codes = []
for n, seed in [(0, ''), (1, 'seed'), (65536, ' seed with blanks '), (65537, 'x'), (150000, 'y')]:
    data = content(n)
    source_hash = b3(data)
    provisional = code_root('pending', data)
    code_id = b3(f'zub_code_nft_code_id_v1\nsvg\nzub_svg_sanitizer\n1.0.0\n{provisional}\n{source_hash}'.encode())
    params_hash = b3('zub_code_nft_params_v1\n{}'.encode())
    content_id = b3(f'zub_code_nft_content_v1\n{code_id}\n{seed}\n{params_hash}'.encode())
    nft_id = b3(f'zub_code_nft_id_v1\n{code_id}\n{content_id}\n{CREATOR}\n{CREATED}'.encode())
    codes.append({'size': n, 'seed': seed, 'source_hash': source_hash,
                  'provisional_source_root': provisional, 'code_id': code_id,
                  'source_root': code_root(code_id, data), 'params_hash': params_hash,
                  'content_id': content_id, 'nft_id': nft_id})

doc = {'source': 'b3sum (BLAKE3 reference tool); content byte i is i mod 251',
       'creator': CREATOR, 'created_at': CREATED, 'file_nfts': files, 'code_nfts': codes}
OUT.write_text(json.dumps(doc, indent=1) + '\n')
