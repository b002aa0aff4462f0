#!/usr/bin/env bash
# The decryption engine beside the standard tools and beside each stage alone,
# on three data sets, in one call (not run by CI).
#
#   bench/side-by-side.sh [-b BUILD_DIR] [-B BASELINE_BUILD_DIR] [-s SCRATCH_DIR] [-r RUNS]
#                         [-d SETS] [-w WRITER_COUNTS] [-j JOB_COUNTS] [-i WORKER_COUNTS] [-q SCALE]
#                         [-S] [-O] [-l] [-o TABLE_FILE]
#
#   -b  build folder of the unfogwinder-cli measured (default: build/ of this checkout)
#   -B  build folder of a second unfogwinder-cli to measure beside it, e.g. an
#       earlier commit ("baseline" rows); none by default
#   -s  scratch folder for the data sets and the extractions (default
#       $TMPDIR/unfogwinder-side-by-side; about 9 GB once all sets are made)
#   -r  timed rounds per set, after one warm-up round (default 3)
#   -d  data sets, comma-separated, of mixed, tiny, text (default all three)
#   -w  writer counts of the split-writing stage (default 4,8)
#   -j  further --jobs values to time beside the default and --jobs 1 (e.g. 2,8)
#   -i  worker counts of the parallel decoder's inflate stage alone (default
#       1,4,8; needs the build's bench/inflate/ufw-inflate-bench)
#   -q  smaller data sets for a quick run: bench/make-tree.py's SCALE (e.g.
#       0.1; kept in folders of their own beside the full sets)
#   -S  no stages alone, only the extracting commands
#   -O  the Old generation for the tiny and text sets too (always for mixed)
#   -l  extract into a private ext4 file system: a sparse image in the scratch
#       folder, mounted through a loop device for the run (root only). Removing
#       the 200 000-file trees between runs takes seconds there, where a file
#       system mounted with the discard option can take a minute for each.
#   -o  also write the Markdown table to this file
#
# Data sets (bench/make-tree.py; packed by GNU tar in name order with a fixed
# owner, gzip -6, encrypted in both generations with the openssl command line):
#   mixed  the data set of bench/run-bench.sh: 634 MB of tar (text, blobs,
#          6000 small files)
#   tiny   200 000 files of 0-2 KiB in 400 folders, a few links, varied modes
#          and times
#   text   about 470 MB of compressible text (prose, CSV tables, logs)
#
# For each set, after a warm-up (its files read once, one uncounted run of the
# reference pipeline), in RUNS rounds of alternating order, it times under
# /usr/bin/time -v, each into a fresh folder:
#   openssl enc -d | bsdtar -xzf -          (the reference of the ratios)
#   openssl enc -d | tar -xzf -             (GNU tar)
#   unfogwinder-cli decrypt of -B           (baseline)
#   unfogwinder-cli decrypt of -b: as built, --jobs 1, --jobs N of -j,
#     UFW_ENGINE_PARALLEL_INFLATE=0 and =1 (not on the tiny set, where
#     inflating is a tenth of the time)
#   the stages alone on the same file: reading it, AES-256-CBC of the cipher
#     text, inflating with ISA-L (igzip, one thread) and with zlib (gzip),
#     inflating with the engine's own decoders (ufw-inflate-bench -1: ISA-L
#     and the parallel decoder with each worker count of -i, from memory; and
#     with 8 workers never going in order after pieces marked to their end),
#     writing the plain tar with one bsdtar and split over N bsdtar at once;
#     for Old also Base64 decoding alone and openssl's Base64 + AES
# In the last round every tree made by unfogwinder-cli is compared with GNU
# tar's extraction of the same tar (bench/compare-trees.sh); any difference
# makes the run fail (exit 1) after the table has been printed. Beside the
# ratio to openssl | bsdtar, each row has its ratio to the ISA-L stage (igzip)
# of the same set.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$repo/build"
baseline_dir=""
scratch=${TMPDIR:-/tmp}/unfogwinder-side-by-side
runs=3
sets=mixed,tiny,text
writer_counts=4,8
job_counts=""
worker_counts=1,4,8
scale=1
stages=1
old_everywhere=0
loop_file_system=0
table_file=""
usage="usage: $0 [-b BUILD_DIR] [-B BASELINE_BUILD_DIR] [-s SCRATCH_DIR] [-r RUNS] [-d SETS] [-w WRITER_COUNTS] [-j JOB_COUNTS] [-i WORKER_COUNTS] [-q SCALE] [-S] [-O] [-l] [-o TABLE_FILE]"
while getopts "b:B:s:r:d:w:j:i:q:SOlo:h" option; do
    case $option in
        b) build_dir=$(cd "$OPTARG" && pwd) ;;
        B) baseline_dir=$(cd "$OPTARG" && pwd) ;;
        s) scratch=$OPTARG ;;
        r) runs=$OPTARG ;;
        d) sets=$OPTARG ;;
        w) writer_counts=$OPTARG ;;
        j) job_counts=$OPTARG ;;
        i) worker_counts=$OPTARG ;;
        q) scale=$OPTARG ;;
        S) stages=0 ;;
        O) old_everywhere=1 ;;
        l) loop_file_system=1 ;;
        o) table_file=$OPTARG ;;
        h) echo "$usage"; exit 0 ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "side-by-side: -r wants a number of rounds, at least 1" >&2; exit 2; }
sets=${sets//,/ }
writer_counts=${writer_counts//,/ }
job_counts=${job_counts//,/ }
worker_counts=${worker_counts//,/ }
[[ $scale =~ ^(1|0?\.[0-9]+)$ ]] || { echo "side-by-side: -q wants a scale above 0, at most 1" >&2; exit 2; }
cli="$build_dir/cli/unfogwinder-cli"
inflate_bench="$build_dir/bench/inflate/ufw-inflate-bench"
[ -x "$inflate_bench" ] || [ $stages -eq 0 ] || {
    inflate_bench=""
    echo "side-by-side: no $build_dir/bench/inflate/ufw-inflate-bench: the engine's inflate stages are left out" >&2
}
baseline_cli=${baseline_dir:+$baseline_dir/cli/unfogwinder-cli}
for tool in "$cli" $baseline_cli openssl bsdtar tar gzip base64 python3 diff /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "side-by-side: missing $tool" >&2; exit 1; }
done
for set in $sets; do
    case $set in mixed | tiny | text) ;; *) echo "side-by-side: unknown data set $set" >&2; exit 2 ;; esac
done
igzip=$(command -v igzip || true)
[ -n "$igzip" ] || [ $stages -eq 0 ] ||
    echo "side-by-side: no igzip (Debian package isal): the ISA-L stage is left out" >&2
jobs_option=1
"$cli" decrypt --help 2>&1 | grep -q -- '--jobs' ||
    { jobs_option=0; echo "side-by-side: $cli has no --jobs: its --jobs rows are left out" >&2; }

mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
# shellcheck source=bench/bench-lib.sh
. "$repo/bench/bench-lib.sh"
bench_export_secrets

# Where the extractions go: the scratch folder, or a file system of their own.
extractions=$scratch
if [ $loop_file_system -eq 1 ]; then
    [ "$(id -u)" -eq 0 ] || { echo "side-by-side: -l needs root (mount -o loop)" >&2; exit 1; }
    extractions=$scratch/extractions
    image=$scratch/extractions.img
    mountpoint -q "$extractions" && umount "$extractions"
    rm -f "$image"
    truncate -s 16G "$image"
    mkfs.ext4 -q -F -E nodiscard "$image"
    mkdir -p "$extractions"
    mount -o loop "$image" "$extractions"
    trap 'umount "$extractions" && rm -f "$image" && rmdir "$extractions"' EXIT
    trap 'exit 130' INT TERM
fi

# ---------------------------------------------------------------- data sets
# Makes what is missing of one set in $scratch/SET: data.tar, data.tar.gz,
# cipher.bin (the AES-256-CBC cipher text alone), v1.fogwound, old.fogwound,
# ref/ (GNU tar's extraction of data.tar) and parts-N/ (data.tar split into N
# tars of about the same work).
set_folder() {  # set
    if [ "$scale" = 1 ]; then echo "$scratch/$1"; else echo "$scratch/$1-scale-$scale"; fi
}

prepare_set() {  # set
    local set=$1 dir count
    dir=$(set_folder "$1")
    mkdir -p "$dir"
    if [ ! -f "$dir/data.tar.gz" ]; then
        echo "side-by-side: making the $set data set in $dir" >&2
        rm -rf "$dir/tree" "$dir/ref" "$dir/ref.done" "$dir"/parts-* "$dir"/*.fogwound "$dir/cipher.bin"
        python3 "$repo/bench/make-tree.py" "$set" "$dir/tree" "$scale"
        case $set in
            tiny) bench_pack_tar "$dir/tree" "$dir/data.tar" ;;  # the files' own, varied times
            *) bench_pack_tar "$dir/tree" "$dir/data.tar" --mtime=@1700000000 ;;
        esac
        rm -rf "$dir/tree"
        gzip -n -6 <"$dir/data.tar" >"$dir/data.tar.gz.partial"
        mv "$dir/data.tar.gz.partial" "$dir/data.tar.gz"
    fi
    if [ ! -f "$dir/v1.fogwound" ]; then
        bench_encrypt_v1 "$dir/data.tar.gz" "$dir/v1.fogwound"
        tail -c +33 "$dir/v1.fogwound" >"$dir/cipher.bin"
    fi
    if [ "$set" = mixed ] || [ $old_everywhere -eq 1 ]; then
        [ -f "$dir/old.fogwound" ] || bench_encrypt_old "$dir/data.tar.gz" "$dir/old.fogwound"
    fi
    if [ ! -f "$dir/ref.done" ]; then
        rm -rf "$dir/ref"
        mkdir "$dir/ref"
        tar -xf "$dir/data.tar" -C "$dir/ref"
        touch "$dir/ref.done"
    fi
    [ $stages -eq 1 ] || return 0
    for count in $writer_counts; do
        [ -f "$dir/parts-$count.done" ] && continue
        rm -rf "$dir/parts-$count"
        mkdir "$dir/parts-$count"
        # Every name that is not a folder goes to the part with the least work so far,
        # largest first; a file costs its size plus about as much as 2 KiB for its creation.
        python3 - "$dir/ref" "$dir/parts-$count" "$count" <<'PY'
import heapq, os, sys
root, parts, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
names = []
for folder, subfolders, files in os.walk(root):
    subfolders.sort()
    for name in files:
        path = os.path.join(folder, name)
        names.append((os.lstat(path).st_size + 2048, './' + os.path.relpath(path, root)))
names.sort(reverse=True)
heap = [(0, part, []) for part in range(count)]
for cost, name in names:
    load, part, members = heapq.heappop(heap)
    members.append(name)
    heapq.heappush(heap, (load + cost, part, members))
for _, part, members in heap:
    with open(os.path.join(parts, f'part-{part:02d}.list'), 'w') as f:
        f.writelines(name + '\n' for name in sorted(members))
PY
        for list in "$dir/parts-$count"/part-*.list; do
            tar --no-recursion -C "$dir/ref" -cf "${list%.list}.tar" -T "$list"
        done
        touch "$dir/parts-$count.done"
    done
}

# ---------------------------------------------------------------- cases
declare -A case_command case_label case_group case_check
order=()
add_case() {  # name group label check command
    case_group[$1]=$2 case_label[$1]=$3 case_check[$1]=$4 case_command[$1]=$5
    order+=("$1")
}

define_cases() {  # set
    local set=$1 dir generation file dash_a count jobs workers
    dir=$(set_folder "$1")
    order=()
    for generation in v1 old; do
        file="$dir/$generation.fogwound"
        [ -f "$file" ] || continue
        dash_a=""
        [ "$generation" = v1 ] || dash_a=" -a"
        add_case "$generation-bsdtar" "$generation" "\`openssl enc -d$dash_a | bsdtar -xzf -\`" 0 \
            "$(bench_openssl_command "$generation" bsdtar "$file")"
        add_case "$generation-gnutar" "$generation" "\`openssl enc -d$dash_a | tar -xzf -\`" 0 \
            "$(bench_openssl_command "$generation" tar "$file")"
        [ -z "$baseline_cli" ] ||
            add_case "$generation-baseline" "$generation" "baseline \`unfogwinder-cli decrypt\`" 1 \
                "$(bench_cli_command "$baseline_cli" "$file")"
        add_case "$generation-built" "$generation" "\`unfogwinder-cli decrypt\` as built" 1 \
            "$(bench_cli_command "$cli" "$file")"
        if [ $jobs_option -eq 1 ]; then
            for jobs in 1 $job_counts; do
                add_case "$generation-jobs$jobs" "$generation" "\`… decrypt --jobs $jobs\`" 1 \
                    "$(bench_cli_command "$cli" "$file" "" "--jobs $jobs")"
            done
        fi
        [ "$set" = tiny ] && continue
        for inflate in 0 1; do
            add_case "$generation-inflate$inflate" "$generation" "\`UFW_ENGINE_PARALLEL_INFLATE=$inflate … decrypt\`" 1 \
                "$(bench_cli_command "$cli" "$file" "UFW_ENGINE_PARALLEL_INFLATE=$inflate")"
        done
    done
    [ $stages -eq 1 ] || return 0
    add_case stage-read v1 "stage: read the file (\`cat > /dev/null\`)" 0 "cat '$dir/v1.fogwound' >/dev/null"
    # openssl enc is bound by its own buffering: 64 KiB buffers were its fastest here.
    add_case stage-aes v1 "stage: AES-256-CBC (\`openssl enc -d -K … > /dev/null\`)" 0 \
        "openssl enc -d -aes-256-cbc -K \"\$UFW_BENCH_KEY\" -iv \"\$UFW_BENCH_IV\" -bufsize 65536 -in '$dir/cipher.bin' -out /dev/null"
    [ -z "$igzip" ] ||
        add_case stage-isal v1 "stage: inflate, ISA-L one thread (\`igzip -d -c > /dev/null\`)" 0 \
            "'$igzip' -d -c '$dir/data.tar.gz' >/dev/null"
    add_case stage-zlib v1 "stage: inflate, zlib (\`gzip -d -c > /dev/null\`)" 0 "gzip -d -c '$dir/data.tar.gz' >/dev/null"
    if [ -n "$inflate_bench" ]; then
        add_case stage-engine-isal v1 "stage: inflate, the engine's ISA-L decoder (\`ufw-inflate-bench -1 isal\`)" 0 \
            "'$inflate_bench' -1 isal '$dir/data.tar.gz'"
        for workers in $worker_counts; do
            add_case "stage-parallel$workers" v1 \
                "stage: inflate, the engine's parallel decoder, $workers workers (\`ufw-inflate-bench -1 parallel:$workers\`)" 0 \
                "'$inflate_bench' -1 parallel:$workers '$dir/data.tar.gz'"
        done
        # The same without going in order after pieces marked to their end: the workers' own speed.
        add_case stage-parallel8-marked v1 \
            "stage: inflate, the engine's parallel decoder, 8 workers, never in order (\`ufw-inflate-bench -a 0 -1 parallel:8\`)" 0 \
            "'$inflate_bench' -a 0 -1 parallel:8 '$dir/data.tar.gz'"
    fi
    add_case stage-write1 v1 "stage: write the plain tar, one writer (\`bsdtar -xf\`)" 0 \
        "bsdtar -xf '$dir/data.tar' -C \"\$out\""
    for count in $writer_counts; do
        add_case "stage-write$count" v1 "stage: write the plain tar split over $count \`bsdtar -xf\` at once" 0 \
            "status=0; pids=(); for part in '$dir/parts-$count'/part-*.tar; do bsdtar -xf \"\$part\" -C \"\$out\" & pids+=(\$!); done; for pid in \"\${pids[@]}\"; do wait \"\$pid\" || status=1; done; exit \$status"
    done
    if [ -f "$dir/old.fogwound" ]; then
        add_case stage-old-read old "stage: read the file (\`cat > /dev/null\`)" 0 "cat '$dir/old.fogwound' >/dev/null"
        add_case stage-old-base64 old "stage: Base64 alone (\`base64 -d > /dev/null\`)" 0 "base64 -d '$dir/old.fogwound' >/dev/null"
        add_case stage-old-openssl old "stage: Base64 + AES-256-CBC (\`openssl enc -d -a > /dev/null\`)" 0 \
            "openssl enc -d -aes-256-cbc -md md5 -a -pass env:UFW_BENCH_OLD_PASSPHRASE -in '$dir/old.fogwound' -out /dev/null"
    fi
}

# ---------------------------------------------------------------- timing
results=$scratch/side-by-side-results.txt
labels=$scratch/side-by-side-cases.txt
facts=$scratch/side-by-side-sets.txt
: >"$results"
: >"$labels"
: >"$facts"
differences=0
run_case() {  # name round
    local name=$1 round=$2 identical=- verdict=""
    if [ "$round" -eq "$runs" ] && [ "${case_check[$name]}" -eq 1 ]; then
        bench_time_kept "${case_command[$name]}" "$extractions" "$scratch/time.txt"
        local results_in=("$out"/*)
        if [ ${#results_in[@]} -eq 1 ] && bash "$repo/bench/compare-trees.sh" "$(set_folder "$set")/ref" "${results_in[0]}" >&2; then
            identical=yes
        else
            identical=NO
            differences=$((differences + 1))
            echo "side-by-side: !!! $set $name: the result differs from GNU tar's extraction (${#results_in[@]} entries in $out) !!!" >&2
        fi
        rm -rf "$out"
    else
        bench_time "${case_command[$name]}" "$extractions" "$scratch/time.txt"
    fi
    [ "$identical" = - ] || verdict=", identical to GNU tar's: $identical"
    echo "$set $name $round $bench_wall $bench_user $bench_sys $bench_rss $bench_files $identical" >>"$results"
    echo "side-by-side: $set round $round $name: $bench_wall (user $bench_user, sys $bench_sys), peak RSS $bench_rss KiB, $bench_files files$verdict" >&2
}

# The set's files into the page cache, and one extraction that is not counted.
warm_up() {  # set
    local dir
    dir=$(set_folder "$1")
    cat "$dir"/*.fogwound "$dir"/cipher.bin "$dir"/data.tar* "$dir"/parts-*/*.tar >/dev/null 2>&1 || true
    bench_time "${case_command[v1-bsdtar]}" "$extractions" "$scratch/time.txt"
    echo "side-by-side: $1 warm-up v1-bsdtar: $bench_wall" >&2
}

for set in $sets; do
    prepare_set "$set"
    define_cases "$set"
    for name in "${order[@]}"; do
        printf '%s\t%s\t%s\t%s\n' "$set" "$name" "${case_group[$name]}" "${case_label[$name]}" >>"$labels"
    done
    read -r load_before _ </proc/loadavg
    warm_up "$set"
    for round in $(seq 1 "$runs"); do
        if [ $((round % 2)) -eq 1 ]; then
            for name in "${order[@]}"; do run_case "$name" "$round"; done
        else
            for ((i = ${#order[@]} - 1; i >= 0; i--)); do run_case "${order[$i]}" "$round"; done
        fi
    done
    read -r load_after _ </proc/loadavg
    set_dir=$(set_folder "$set")
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$set" "$(stat -c %s "$set_dir/data.tar")" \
        "$(stat -c %s "$set_dir/v1.fogwound")" "$(stat -c %s "$set_dir/old.fogwound" 2>/dev/null || echo 0)" \
        "$(find "$set_dir/ref" -mindepth 1 | wc -l)" "$load_before" "$load_after" >>"$facts"
done

# ---------------------------------------------------------------- table
describe_build() {  # build_dir
    local source
    source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$1/CMakeCache.txt" 2>/dev/null || true)
    if [ -n "$source" ] && git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
        printf '%s (commit %s%s)' "$1" "$(git -C "$source" rev-parse --short HEAD)" \
            "$(git -C "$source" diff --quiet HEAD -- 2>/dev/null || echo ', with local changes')"
    else
        printf '%s' "$1"
    fi
}
builds="built: $(describe_build "$build_dir")"
[ -z "$baseline_dir" ] || builds+="; baseline: $(describe_build "$baseline_dir")"
extracted_on=$(df --output=fstype "$extractions" | tail -n 1)
[ $loop_file_system -eq 0 ] || extracted_on+=" (private, on a loop device)"
table=$(python3 - "$results" "$labels" "$facts" "$runs" "$(nproc)" "$builds" "$extracted_on" "$scale" <<'PY'
import statistics, sys
results, labels, facts, runs, cores, builds, extracted_on, scale = sys.argv[1:]
scale_note = '' if scale == '1' else f"; data sets scaled by {scale}"

def seconds(text):
    total = 0.0
    for part in text.split(':'):
        total = total * 60 + float(part)
    return total

rows = {}
for line in open(results):
    set_, name, _, wall, user, sys_, rss, files, identical = line.split()
    rows.setdefault((set_, name), []).append((seconds(wall), float(user) + float(sys_), int(rss), int(files), identical))
set_names = {'mixed': 'mixed', 'tiny': '200 000 tiny files', 'text': 'text only'}
print(f"{runs} alternating rounds per set after a warm-up; medians; {cores} cores; extracted on {extracted_on}; {builds}{scale_note}.")
print("CPU: user + system time of the whole command. Peak RSS: of the largest process of a pipeline.")
print()
for line in open(facts):
    set_, tar_bytes, v1_bytes, old_bytes, entries, load_before, load_after = line.rstrip('\n').split('\t')
    old = f", Old file {int(old_bytes) / 1e6:.0f} MB" if int(old_bytes) else ""
    print(f"- {set_names[set_]}: {int(tar_bytes) / 1e6:.0f} MB of tar, {entries} entries; "
          f"version-1 file {int(v1_bytes) / 1e6:.0f} MB{old}; load average {load_before} before, {load_after} after.")
print()
print("| data set | generation | command | median wall (s) | min–max (s) | ratio to openssl \\| bsdtar "
      "| ratio to ISA-L inflate | CPU (s) | peak RSS (MiB) | files | identical to GNU tar |")
print("|---|---|---|---|---|---|---|---|---|---|---|")
generations = {'v1': 'version 1', 'old': 'Old (Base64)'}
for line in open(labels):
    set_, name, group, label = line.rstrip('\n').split('\t')
    data = rows.get((set_, name))
    if not data:
        continue
    walls = [r[0] for r in data]
    median = statistics.median(walls)
    base = rows.get((set_, f'{group}-bsdtar'))
    ratio = f"{median / statistics.median(r[0] for r in base):.2f}" if base else ""
    isal_rows = rows.get((set_, 'stage-isal'))
    to_isal = f"{median / statistics.median(r[0] for r in isal_rows):.2f}" if isal_rows else ""
    checked = [r[4] for r in data if r[4] != '-']
    identical = ('yes' if all(c == 'yes' for c in checked) else '**NO**') if checked else ''
    label = label.replace('|', '\\|')
    print(f"| {set_names[set_]} | {generations[group]} | {label} | {median:.2f} | {min(walls):.2f}–{max(walls):.2f} "
          f"| {ratio} | {to_isal} | {statistics.median(r[1] for r in data):.2f} | {max(r[2] for r in data) / 1024:.1f} "
          f"| {data[0][3]} | {identical} |")

# The speed and memory targets, from the rows above, where they were measured.
def median_of(set_, name):
    data = rows.get((set_, name))
    return statistics.median(r[0] for r in data) if data else None

def ratio_of(set_, name, base):
    value, reference = median_of(set_, name), median_of(set_, base)
    return value / reference if value is not None and reference else None

targets = []
for set_, generation, limit in (('mixed', 'v1', 0.20), ('mixed', 'old', 0.20), ('text', 'v1', 0.20),
                                ('tiny', 'v1', 0.30)):
    ratio = ratio_of(set_, f'{generation}-built', f'{generation}-bsdtar')
    if ratio is not None:
        targets.append((f"{set_names[set_]}, {generations[generation]}: as built ≤ {limit:.2f}× openssl \\| bsdtar",
                        f"{ratio:.2f}×", 'yes' if ratio <= limit else 'no'))
for set_ in ('mixed', 'text'):
    isal = median_of(set_, 'stage-isal')
    built = median_of(set_, 'v1-built')
    if built is not None and isal is not None:
        targets.append((f"{set_names[set_]}, version 1: as built ≤ 0.7× ISA-L's one-thread inflate of the file alone",
                        f"{built / isal:.2f}× ({built:.2f} s vs {isal:.2f} s)", 'yes' if built <= 0.7 * isal else 'no'))
    decoder = median_of(set_, 'stage-parallel8-marked')
    own_isal = median_of(set_, 'stage-engine-isal')
    if decoder is not None and own_isal is not None:
        targets.append((f"{set_names[set_]}: the parallel decoder alone, 8 workers, ≥ 3× the engine's one-thread ISA-L",
                        f"{own_isal / decoder:.2f}×", 'yes' if own_isal >= 3 * decoder else 'no'))
for limit, names, what in ((64, ('jobs1',), '--jobs 1'), (128, ('built', 'inflate0', 'inflate1'), 'the defaults')):
    peaks = [max(r[2] for r in data) / 1024 for (set_, name), data in rows.items()
             if name.split('-', 1)[1] in names and not name.startswith('stage')]
    if peaks:
        targets.append((f"peak RSS with {what} ≤ {limit} MiB, every set", f"{max(peaks):.1f} MiB",
                        'yes' if max(peaks) <= limit else 'no'))
for set_ in set_names:
    for generation in generations:
        ratio = ratio_of(set_, f'{generation}-jobs1', f'{generation}-baseline')
        if ratio is not None:
            verdict = 'yes' if ratio <= 1.0 else 'within 5 %' if ratio <= 1.05 else 'no'
            targets.append((f"{set_names[set_]}, {generations[generation]}: --jobs 1 no slower than the baseline",
                            f"{ratio:.2f}× the baseline", verdict))
        ratio = ratio_of(set_, f'{generation}-inflate1', f'{generation}-inflate0')
        if ratio is not None:
            targets.append((f"{set_names[set_]}, {generations[generation]}: parallel inflate on against off",
                            f"{ratio:.2f}×", 'wins' if ratio < 0.95 else 'loses' if ratio > 1.05 else 'within 5 %'))
if targets:
    print()
    print("Targets, from the medians above (compare the ranges: on a busy machine a tenth either way can be noise):")
    print()
    print("| target | measured | met |")
    print("|---|---|---|")
    for target in targets:
        print("| " + " | ".join(target) + " |")
PY
)
echo
echo "$table"
[ -z "$table_file" ] || printf '%s\n' "$table" >"$table_file"
if [ $differences -gt 0 ]; then
    echo "side-by-side: FAILED: $differences result trees differ from GNU tar's extraction (see above)" >&2
    exit 1
fi
