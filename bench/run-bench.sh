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
    python3 "$repo/bench/make-tree.py" mixed data
    bench_pack_tar data data.tar --mtime=@1700000000
    gzip -n -6 < data.tar > data.tar.gz
    rm -rf data
fi
tar_bytes=$(gzip -l data.tar.gz | awk 'NR == 2 {print $2}')

# ---------------------------------------------------------------- encryption
[ -f bench.fogwound ] || bench_encrypt_v1 data.tar.gz bench.fogwound
[ -f bench-old.fogwound ] || bench_encrypt_old data.tar.gz bench-old.fogwound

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
