#!/usr/bin/env bash
# Memory benchmark over archives with very many entries (not run by CI).
#
# Makes two version-1 .fogwound files whose archives hold nothing but names:
#   long:  300 000 empty files with paths of about 3.8 KB (18 folder levels of
#          200 characters, then a 200-character file name)
#   short: 500 000 empty files with short names, 1000 to a folder
# and measures the peak resident set size (/usr/bin/time -v) and the wall time
# of `unfogwinder-cli decrypt` on each, beside `openssl enc -d | bsdtar -xzf -`
# and `openssl enc -d | tar -xzf -` (GNU tar) on the same file. Memory must not
# grow with the number or the length of the names (target: at most 64 MiB).
#
#   bench/many-names-bench.sh [-b BUILD_DIR] [-s SCRATCH_DIR] [-o TABLE_FILE]
#
# The archives are written by Python's tarfile (pax format) straight into gzip,
# encrypted with the openssl command line; they are kept in the scratch folder
# between runs. Each extraction needs a few GB of directory blocks on the
# scratch folder's file system, and is removed right after its measurement.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$repo/build"
scratch=${TMPDIR:-/tmp}/unfogwinder-many-names-bench
table_file=""
while getopts "b:s:o:" option; do
    case $option in
        b) build_dir=$(cd "$OPTARG" && pwd) ;;
        s) scratch=$OPTARG ;;
        o) table_file=$OPTARG ;;
        *) echo "usage: $0 [-b BUILD_DIR] [-s SCRATCH_DIR] [-o TABLE_FILE]" >&2; exit 2 ;;
    esac
done
cli="$build_dir/cli/unfogwinder-cli"
for tool in "$cli" openssl bsdtar tar python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "many-names-bench: missing $tool" >&2; exit 1; }
done
# shellcheck source=bench/bench-lib.sh
. "$repo/bench/bench-lib.sh"
bench_export_secrets
mkdir -p "$scratch"

# Writes the gzip-compressed tar of one shape to standard output.
make_archive() {  # long|short
    python3 - "$1" <<'EOF'
import gzip, sys, tarfile

shape = sys.argv[1]
out = gzip.GzipFile(fileobj=sys.stdout.buffer, mode="wb", compresslevel=6, mtime=0)
with tarfile.open(fileobj=out, mode="w|", format=tarfile.PAX_FORMAT) as archive:
    def add(name):
        info = tarfile.TarInfo(name)
        info.mtime = 1700000000
        info.mode = 0o644
        archive.addfile(info)
    if shape == "long":
        folder = "".join(chr(ord("a") + level) * 200 + "/" for level in range(18))
        for i in range(300000):
            add(f"{folder}{'f' * 200}{i:06d}")
    else:
        for i in range(500000):
            add(f"d{i // 1000:03d}/f{i:06d}")
out.close()
EOF
}

# A version-1 file: the complemented tag, the salt, then the cipher text.
encrypt() {  # gzip_file fogwound_file
    {
        printf 'Fogwinder0000001' | python3 -c 'import sys; sys.stdout.buffer.write(bytes(b ^ 0xFF for b in sys.stdin.buffer.read()))'
        printf '%s' "$bench_salt" | python3 -c 'import sys; sys.stdout.buffer.write(bytes.fromhex(sys.stdin.read()))'
        openssl enc -aes-256-cbc -K "$UFW_BENCH_KEY" -iv "$UFW_BENCH_IV" -in "$1"
    } >"$2.partial"
    mv "$2.partial" "$2"
}

declare -A entries=([long]=300000 [short]=500000)
table="| archive | entries | .fogwound (MB) | command | wall (s) | peak RSS (MiB) | files |
|---|---|---|---|---|---|---|"
for shape in long short; do
    file="$scratch/$shape.fogwound"
    if [ ! -s "$file" ]; then
        echo "many-names-bench: making $file" >&2
        make_archive "$shape" >"$scratch/$shape.tar.gz"
        encrypt "$scratch/$shape.tar.gz" "$file"
        rm -f "$scratch/$shape.tar.gz"
    fi
    size_mb=$(awk -v bytes="$(stat -c %s "$file")" 'BEGIN { printf "%.1f", bytes / 1000000 }')
    for command_name in cli bsdtar gnutar; do
        case $command_name in
            cli) command=$(bench_cli_command "$cli" "$file"); label='`unfogwinder-cli decrypt`' ;;
            bsdtar) command=$(bench_openssl_command v1 bsdtar "$file"); label='`openssl enc -d \| bsdtar -xzf -`' ;;
            gnutar) command=$(bench_openssl_command v1 tar "$file"); label='`openssl enc -d \| tar -xzf -`' ;;
        esac
        echo "many-names-bench: $shape, $command_name" >&2
        bench_time "$command" "$scratch" "$scratch/time.txt"
        wall=$(awk -v t="$bench_wall" 'BEGIN { n = split(t, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; printf "%.1f", s }')
        rss=$(awk -v kib="$bench_rss" 'BEGIN { printf "%.1f", kib / 1024 }')
        table+="
| $shape names | ${entries[$shape]} | $size_mb | $label | $wall | $rss | $bench_files |"
    done
done
echo "$table"
[ -z "$table_file" ] || echo "$table" >"$table_file"
