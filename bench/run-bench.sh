#!/usr/bin/env bash
# Decryption benchmark (not run by CI).
#
# Makes a deterministic data set of about 600 MB of tar (text documents,
# incompressible blobs, thousands of small files) in a scratch folder, encrypts
# it in both generations with the openssl command line, then times
#   unfogwinder-cli decrypt
#   openssl enc -d ... | bsdtar -xzf -
#   openssl enc -d ... | tar -xzf -        (GNU tar)
# on the same file, in several alternating runs, and prints medians, ratios and
# peak resident memory (/usr/bin/time -v) as a Markdown table.
#
#   bench/run-bench.sh [-b BUILD_DIR] [-s SCRATCH_DIR] [-r RUNS] [-o TABLE_FILE]
#
# The openssl pipelines get the version-1 key and IV precomputed (openssl enc
# cannot take a 16-byte salt), so unfogwinder-cli alone pays the 50000 PBKDF2
# iterations (a few tens of milliseconds). Every run extracts into a fresh
# folder on the scratch folder's file system; the files are in the page cache
# after the first (discarded) warm-up round.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$repo/build"
scratch=${TMPDIR:-/tmp}/unfogwinder-bench
runs=5
table_file=""
while getopts "b:s:r:o:" option; do
    case $option in
        b) build_dir=$(cd "$OPTARG" && pwd) ;;
        s) scratch=$OPTARG ;;
        r) runs=$OPTARG ;;
        o) table_file=$OPTARG ;;
        *) echo "usage: $0 [-b BUILD_DIR] [-s SCRATCH_DIR] [-r RUNS] [-o TABLE_FILE]" >&2; exit 2 ;;
    esac
done
cli="$build_dir/cli/unfogwinder-cli"
for tool in "$cli" openssl bsdtar tar gzip python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "run-bench: missing $tool" >&2; exit 1; }
done

mkdir -p "$scratch"
cd "$scratch"
source "$repo/bench/bench-lib.sh"
bench_export_secrets

# ---------------------------------------------------------------- data set
if [ ! -f data.tar.gz ]; then
    echo "run-bench: making the data set in $scratch/data"
    rm -rf data
    python3 - data <<'PY'
import os, random, sys
root = sys.argv[1]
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
for i in range(40):
    path = os.path.join(root, 'documents', f'chapter-{i:03d}.txt')
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(text(5 << 20))
# About 300 MB of incompressible blobs.
for i in range(12):
    path = os.path.join(root, 'blobs', f'blob-{i:02d}.bin')
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(rng.randbytes(25 << 20))
# 6000 small files (about 100 MB) in 60 folders, half text, half binary.
for i in range(6000):
    path = os.path.join(root, 'small', f'folder-{i // 100:02d}', f'file-{i:04d}.' + ('txt' if i % 2 else 'bin'))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    size = rng.randint(1000, 34000)
    with open(path, 'wb') as f:
        f.write(text(size) if i % 2 else rng.randbytes(size))
PY
    tar --sort=name --mtime=@1700000000 --owner=0 --group=0 --numeric-owner -C data -cf data.tar .
    gzip -n -6 < data.tar > data.tar.gz
    rm -rf data
fi
tar_bytes=$(gzip -l data.tar.gz | awk 'NR == 2 {print $2}')

# ---------------------------------------------------------------- encryption
if [ ! -f bench.fogwound ]; then
    {
        printf '\xb9\x90\x98\x88\x96\x91\x9b\x9a\x8d\xcf\xcf\xcf\xcf\xcf\xcf\xce'
        printf '%s' "$bench_salt" | sed 's/../\\x&/g' | xargs -0 printf
        openssl enc -aes-256-cbc -K "$UFW_BENCH_KEY" -iv "$UFW_BENCH_IV" -in data.tar.gz
    } > bench.fogwound
fi
if [ ! -f bench-old.fogwound ]; then
    openssl enc -aes-256-cbc -md md5 -salt -a -pass env:UFW_BENCH_OLD_PASSPHRASE \
            -in data.tar.gz -out bench-old.fogwound 2>/dev/null
fi

# ---------------------------------------------------------------- timing
# Each case is one shell command run by /usr/bin/time; "$out" is its fresh folder.
declare -A commands=(
    [v1-unfogwinder]="$(bench_cli_command "$cli" "$scratch/bench.fogwound")"
    [v1-bsdtar]="$(bench_openssl_command v1 bsdtar "$scratch/bench.fogwound")"
    [v1-gnutar]="$(bench_openssl_command v1 tar "$scratch/bench.fogwound")"
    [old-unfogwinder]="$(bench_cli_command "$cli" "$scratch/bench-old.fogwound")"
    [old-bsdtar]="$(bench_openssl_command old bsdtar "$scratch/bench-old.fogwound")"
    [old-gnutar]="$(bench_openssl_command old tar "$scratch/bench-old.fogwound")"
)
order=(v1-unfogwinder v1-bsdtar v1-gnutar old-unfogwinder old-bsdtar old-gnutar)

results=$scratch/results.txt
: > "$results"
run_case() {  # name round
    local name=$1 round=$2
    bench_time "${commands[$name]}" "$scratch" "$scratch/time.txt"
    [ "$round" -gt 0 ] && echo "$name $bench_wall $bench_rss $bench_files" >> "$results"
    echo "run-bench: round $round $name: $bench_wall, peak RSS $bench_rss KiB, $bench_files files"
}
bench_rounds "$runs" run_case "${order[@]}"

# ---------------------------------------------------------------- table
table=$(python3 - "$results" "$tar_bytes" "$(stat -c %s bench.fogwound)" "$(stat -c %s bench-old.fogwound)" \
                  "$runs" "$(nproc)" <<'PY'
import statistics, sys
path, tar_bytes, v1_bytes, old_bytes, runs, cores = sys.argv[1:]
def seconds(text):
    parts = [float(p) for p in text.split(':')]
    total = 0.0
    for p in parts:
        total = total * 60 + p
    return total
rows = {}
for line in open(path):
    name, wall, rss, files = line.split()
    rows.setdefault(name, []).append((seconds(wall), int(rss), int(files)))
print(f"Data set: {int(tar_bytes) / 1e6:.0f} MB of tar; version-1 file {int(v1_bytes) / 1e6:.0f} MB, "
      f"Old file {int(old_bytes) / 1e6:.0f} MB; {runs} alternating runs after one warm-up; {cores} cores.")
print()
print("| generation | command | median wall (s) | min–max (s) | ratio to openssl \\| bsdtar | peak RSS (MiB) | files |")
print("|---|---|---|---|---|---|---|")
labels = {"unfogwinder": "unfogwinder-cli decrypt", "bsdtar": "openssl enc -d | bsdtar -xzf -",
          "gnutar": "openssl enc -d | tar -xzf -"}
for generation, label in (("v1", "version 1"), ("old", "Old (Base64)")):
    base = statistics.median(r[0] for r in rows[f"{generation}-bsdtar"])
    for tool in ("unfogwinder", "bsdtar", "gnutar"):
        data = rows[f"{generation}-{tool}"]
        walls = [r[0] for r in data]
        median = statistics.median(walls)
        rss = max(r[1] for r in data) / 1024
        files = data[0][2]
        command = labels[tool].replace("openssl enc -d", "openssl enc -d -a" if generation == "old" else "openssl enc -d")
        command = command.replace("|", "\\|")
        print(f"| {label} | `{command}` | {median:.2f} | {min(walls):.2f}–{max(walls):.2f} | "
              f"{median / base:.2f} | {rss:.1f} | {files} |")
PY
)
echo
echo "$table"
if [ -n "$table_file" ]; then
    printf '%s\n' "$table" > "$table_file"
fi
