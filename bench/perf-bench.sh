#!/usr/bin/env bash
# Engine variants side by side (not run by CI).
#
# Uses the data set and the encrypted files that bench/run-bench.sh leaves in
# its scratch folder (run that first with the same -s), and times, in
# alternating rounds after one warm-up round:
#   unfogwinder-cli decrypt, as built (reading+decryption, ISA-L inflate and
#     unpacking on three threads)
#   the same with reading+decryption and inflate on one thread     (UFW_ENGINE_READ_AHEAD_PIECES=0)
#   the same with the stage inside the extraction thread, ISA-L     (UFW_ENGINE_RING_SLOTS=0)
#   the same with the stage inside the extraction thread, zlib      (... UFW_ENGINE_INFLATER=zlib)
#   openssl enc -d | bsdtar -xzf -,  openssl enc -d | tar -xzf -
#   bsdtar -xf of the plain tar (what writing the files costs)
# for both generations, and prints medians of wall and CPU time and the peak
# resident memory as a Markdown table.
#
#   bench/perf-bench.sh [-b BUILD_DIR] [-s SCRATCH_DIR] [-r RUNS] [-m cases|ring] [-o TABLE_FILE]
#
# -m ring instead sweeps the ring's byte budget (slots of 1 MiB) for both generations.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$repo/build"
scratch=${TMPDIR:-/tmp}/unfogwinder-bench
runs=5
mode=cases
table_file=""
while getopts "b:s:r:m:o:" option; do
    case $option in
        b) build_dir=$(cd "$OPTARG" && pwd) ;;
        s) scratch=$OPTARG ;;
        r) runs=$OPTARG ;;
        m) mode=$OPTARG ;;
        o) table_file=$OPTARG ;;
        *) echo "usage: $0 [-b BUILD_DIR] [-s SCRATCH_DIR] [-r RUNS] [-m cases|ring] [-o TABLE_FILE]" >&2; exit 2 ;;
    esac
done
cli="$build_dir/cli/unfogwinder-cli"
for tool in "$cli" openssl bsdtar tar python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "perf-bench: missing $tool" >&2; exit 1; }
done
for file in data.tar bench.fogwound bench-old.fogwound; do
    [ -f "$scratch/$file" ] || { echo "perf-bench: no $scratch/$file; run bench/run-bench.sh -s $scratch first" >&2; exit 1; }
done
cd "$scratch"

source "$repo/bench/bench-lib.sh"
bench_export_secrets

declare -A commands
order=()
add() { commands[$1]=$2; order+=("$1"); }
cli_command() {  # assignments file
    bench_cli_command "$cli" "$scratch/$2" "$1"
}
if [ "$mode" = ring ]; then
    for slots in 0 2 4 8 16 24 32 48; do
        add "v1-ring-$slots" "$(cli_command "UFW_ENGINE_RING_SLOTS=$slots UFW_ENGINE_RING_SLOT_KIB=1024" bench.fogwound)"
        add "old-ring-$slots" "$(cli_command "UFW_ENGINE_RING_SLOTS=$slots UFW_ENGINE_RING_SLOT_KIB=1024" bench-old.fogwound)"
    done
else
    add v1-pipelined "$(cli_command "" bench.fogwound)"
    add v1-two-threads "$(cli_command "UFW_ENGINE_READ_AHEAD_PIECES=0" bench.fogwound)"
    add v1-inline-isal "$(cli_command "UFW_ENGINE_RING_SLOTS=0" bench.fogwound)"
    add v1-inline-zlib "$(cli_command "UFW_ENGINE_RING_SLOTS=0 UFW_ENGINE_INFLATER=zlib" bench.fogwound)"
    add v1-bsdtar "$(bench_openssl_command v1 bsdtar "$scratch/bench.fogwound")"
    add v1-gnutar "$(bench_openssl_command v1 tar "$scratch/bench.fogwound")"
    add old-pipelined "$(cli_command "" bench-old.fogwound)"
    add old-two-threads "$(cli_command "UFW_ENGINE_READ_AHEAD_PIECES=0" bench-old.fogwound)"
    add old-inline-isal "$(cli_command "UFW_ENGINE_RING_SLOTS=0" bench-old.fogwound)"
    add old-inline-zlib "$(cli_command "UFW_ENGINE_RING_SLOTS=0 UFW_ENGINE_INFLATER=zlib" bench-old.fogwound)"
    add old-bsdtar "$(bench_openssl_command old bsdtar "$scratch/bench-old.fogwound")"
    add old-gnutar "$(bench_openssl_command old tar "$scratch/bench-old.fogwound")"
    add floor-bsdtar "bsdtar -xf '$scratch/data.tar' -C \"\$out\""
fi

results=$scratch/perf-results.txt
: > "$results"
run_case() {  # name round
    local name=$1 round=$2
    bench_time "${commands[$name]}" "$scratch" "$scratch/perf-time.txt"
    [ "$round" -gt 0 ] && echo "$name $bench_wall $bench_user $bench_sys $bench_rss $bench_files" >> "$results"
    echo "perf-bench: round $round $name: $bench_wall (user $bench_user, sys $bench_sys), peak RSS $bench_rss KiB, $bench_files files"
}
bench_rounds "$runs" run_case "${order[@]}"

table=$(python3 - "$results" "$runs" "$(nproc)" "${order[*]}" <<'PY'
import statistics, sys
path, runs, cores, order = sys.argv[1:]
order = order.split()
def seconds(text):
    total = 0.0
    for part in text.split(':'):
        total = total * 60 + float(part)
    return total
rows = {}
for line in open(path):
    name, wall, user, sys_, rss, files = line.split()
    rows.setdefault(name, []).append((seconds(wall), float(user) + float(sys_), int(rss), int(files)))
print(f"{runs} alternating runs after one warm-up; {cores} cores; medians.")
print()
print("| case | wall (s) | min–max (s) | ratio to openssl \\| bsdtar | CPU (s) | peak RSS (MiB) | files |")
print("|---|---|---|---|---|---|---|")
for name in order:
    data = rows[name]
    walls = [r[0] for r in data]
    generation = name.split('-')[0]
    base_name = "v1-bsdtar" if generation == "floor" else f"{generation}-bsdtar"
    ratio = ""
    if base_name in rows:
        ratio = f"{statistics.median(walls) / statistics.median(r[0] for r in rows[base_name]):.2f}"
    print(f"| {name} | {statistics.median(walls):.2f} | {min(walls):.2f}–{max(walls):.2f} | {ratio} | "
          f"{statistics.median(r[1] for r in data):.2f} | {max(r[2] for r in data) / 1024:.1f} | {data[0][3]} |")
PY
)
echo
echo "$table"
if [ -n "$table_file" ]; then
    printf '%s\n' "$table" > "$table_file"
fi
