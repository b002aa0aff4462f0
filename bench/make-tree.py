#!/usr/bin/env python3
"""Writes one of the benchmarks' deterministic data trees (fixed seeds).

    bench/make-tree.py mixed|tiny|text FOLDER [SCALE]

mixed: about 634 MB: 40 text documents of 5 MiB, 12 incompressible blobs of
       25 MiB, 6000 small files (1-34 KB, half text, half binary) in 60 folders.
tiny:  200 000 files of 0-2 KiB (half text, half binary) in 400 folders (20
       groups of 20, 500 files each), with a few symbolic and hard links beside
       them, varied modes and modification times.
text:  about 470 MB of compressible text only: prose, CSV tables and log
       lines, 12 files of 6-19 MiB each.

SCALE (default 1) shrinks a set for quick runs: the number of documents,
blobs, small files, tiny files (and their folders) and text files times
SCALE, at least one of each; sizes stay. At 1 the bytes are always the same.

The tar is made from the folder by GNU tar (bench-lib.sh, bench_pack_tar).
"""
import os
import random
import sys

SCALE = 1.0


def scaled(count):
    return max(1, round(count * SCALE))


def mixed(root):
    # Kept exactly as it was first written: the earlier results were measured on these bytes.
    rng = random.Random(20240601)
    words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 11)))
             for _ in range(5000)]
    lines = [' '.join(rng.choice(words) for _ in range(rng.randint(6, 16))) + '.\n' for _ in range(20000)]

    def text(size):
        out, length = [], 0
        while length < size:
            line = rng.choice(lines)
            out.append(line)
            length += len(line)
        return ''.join(out)[:size].encode()
    # About 200 MB of text documents.
    for i in range(scaled(40)):
        path = os.path.join(root, 'documents', f'chapter-{i:03d}.txt')
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(text(5 << 20))
    # About 300 MB of incompressible blobs.
    for i in range(scaled(12)):
        path = os.path.join(root, 'blobs', f'blob-{i:02d}.bin')
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(rng.randbytes(25 << 20))
    # 6000 small files (about 100 MB) in 60 folders, half text, half binary.
    for i in range(scaled(6000)):
        path = os.path.join(root, 'small', f'folder-{i // 100:02d}', f'file-{i:04d}.' + ('txt' if i % 2 else 'bin'))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        size = rng.randint(1000, 34000)
        with open(path, 'wb') as f:
            f.write(text(size) if i % 2 else rng.randbytes(size))


def line_pool(rng, count, make_line):
    return [make_line() for _ in range(count)]


def text_of(rng, pool, size):
    """About size bytes of lines drawn from pool, cut to exactly size."""
    average = sum(len(line) for line in pool[:1000]) / 1000
    out, length = [], 0
    while length < size:
        chunk = rng.choices(pool, k=int((size - length) / average) + 16)
        out.extend(chunk)
        length += sum(len(line) for line in chunk)
    return ''.join(out)[:size].encode()


def vocabulary(rng, count):
    words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(1, 12)))
             for _ in range(count)]
    weights = [1.0 / (rank + 1) for rank in range(count)]  # Zipf-like, as in natural text
    return words, weights


def tiny(root):
    rng = random.Random(20261230)
    words, weights = vocabulary(rng, 3000)
    pool = line_pool(rng, 5000, lambda: ' '.join(rng.choices(words, weights, k=rng.randint(4, 14))) + '\n')
    folders = []
    file_count = scaled(200000)
    per_folder = 500
    for index in range((file_count + per_folder - 1) // per_folder):
        path = os.path.join(root, f'group-{index // 20:02d}', f'folder-{index % 20:02d}')
        os.makedirs(path, exist_ok=True)
        folders.append(path)
    for i in range(file_count):
        folder = folders[i // per_folder]
        name = os.path.join(folder, f'file-{i:06d}' + ('.txt' if i % 2 else '.bin'))
        size = rng.randint(0, 2048)
        with open(name, 'wb') as f:
            f.write(text_of(rng, pool, size) if i % 2 else rng.randbytes(size))
        os.chmod(name, 0o600 if i % 7 == 3 else 0o755 if i % 11 == 5 else 0o644)
        os.utime(name, (1700000000, 1700000000 + (i * 7919) % 10000000))
        if i % 500 == 499:
            link = os.path.join(folder, f'link-{i:06d}')
            os.symlink(os.path.basename(name), link)
            os.utime(link, (1700000000, 1690000000 + i), follow_symlinks=False)
        if i % 500 == 249:
            os.link(name, os.path.join(folder, f'same-{i:06d}'))
    # Folders last, deepest first: creating their contents changed their times.
    for index, folder in enumerate(folders):
        os.chmod(folder, 0o750 if index % 9 == 4 else 0o755)
        os.utime(folder, (1700000000, 1680000000 + index * 101))
    for group in range((len(folders) + 19) // 20):
        os.utime(os.path.join(root, f'group-{group:02d}'), (1700000000, 1670000000 + group))
    os.utime(root, (1700000000, 1660000000))


def text(root):
    rng = random.Random(20261231)
    words, weights = vocabulary(rng, 20000)
    names = vocabulary(rng, 400)[0]
    prose = line_pool(rng, 40000, lambda: ' '.join(rng.choices(words, weights, k=rng.randint(5, 18))).capitalize() + '.\n')
    table = line_pool(rng, 40000, lambda: (
        f'{rng.randint(1, 10**7)},2026-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d},'
        f'{rng.choice(names)},{rng.randint(0, 99999) / 100:.2f},{rng.choice(("open", "paid", "late", "void"))}\n'))
    levels = ('DEBUG', 'INFO', 'INFO', 'INFO', 'WARN', 'ERROR')
    log = line_pool(rng, 40000, lambda: (
        f'2026-12-{rng.randint(1, 30):02d}T{rng.randint(0, 23):02d}:{rng.randint(0, 59):02d}:'
        f'{rng.randint(0, 59):02d}.{rng.randint(0, 999):03d} {rng.choice(levels)} worker-{rng.randint(1, 16)} '
        f'{" ".join(rng.choices(words[:300], k=rng.randint(3, 9)))} id={rng.getrandbits(48):012x} '
        f'took {rng.randint(1, 5000)} ms\n'))
    for kind, pool, extension in (('prose', prose, 'txt'), ('tables', table, 'csv'), ('logs', log, 'log')):
        os.makedirs(os.path.join(root, kind), exist_ok=True)
        for i in range(scaled(12)):
            with open(os.path.join(root, kind, f'{kind}-{i:02d}.{extension}'), 'wb') as f:
                f.write(text_of(rng, pool, rng.randint(6, 19) << 20))


if __name__ == '__main__':
    shapes = {'mixed': mixed, 'tiny': tiny, 'text': text}
    if len(sys.argv) not in (3, 4) or sys.argv[1] not in shapes:
        sys.exit(f'usage: {sys.argv[0]} {"|".join(shapes)} FOLDER [SCALE]')
    if len(sys.argv) == 4:
        SCALE = float(sys.argv[3])
    os.makedirs(sys.argv[2], exist_ok=True)
    shapes[sys.argv[1]](sys.argv[2])
