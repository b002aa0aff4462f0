# shellcheck shell=bash
# Sourced by bench/run-bench.sh and bench/perf-bench.sh: the secrets, the
# reference pipelines and the timing that both benchmarks share.

bench_password=bench-password
bench_salt=00112233445566778899aabbccddeeff

# Exports UFW_BENCH_PASSWORD; the version-1 key and IV, precomputed because
# openssl enc cannot take a 16-byte salt (UFW_BENCH_KEY, UFW_BENCH_IV); and the
# Old format's openssl passphrase, the hex SHA-1 of the password
# (UFW_BENCH_OLD_PASSPHRASE).
bench_export_secrets() {
    local derived
    derived=$(openssl kdf -keylen 48 -kdfopt digest:SHA512 -kdfopt "pass:$bench_password" \
                          -kdfopt "hexsalt:$bench_salt" -kdfopt iter:50000 PBKDF2 | tr -d ':\n')
    export UFW_BENCH_PASSWORD=$bench_password UFW_BENCH_KEY=${derived:0:64} UFW_BENCH_IV=${derived:64:32}
    UFW_BENCH_OLD_PASSPHRASE=$(printf '%s' "$bench_password" | openssl dgst -sha1 -r | cut -d' ' -f1)
    export UFW_BENCH_OLD_PASSPHRASE
}

# The shell command of one case that runs unfogwinder-cli, optionally under
# some environment assignments, into "$out".
bench_cli_command() {  # cli file [assignments]
    local cli=$1 file=$2 assignments=${3:-}
    local runner="'$cli'"
    [ -n "$assignments" ] && runner="env $assignments '$cli'"
    echo "printf '%s\n' \"\$UFW_BENCH_PASSWORD\" | $runner decrypt -q --password-stdin -o \"\$out\" '$file'"
}

# The shell command of the openssl | tar pipeline for one generation (v1 or
# old), extracting into "$out" with bsdtar or GNU tar.
bench_openssl_command() {  # generation extractor file
    local generation=$1 extractor=$2 file=$3
    case $generation in
        v1) echo "tail -c +33 '$file' | openssl enc -d -aes-256-cbc -K \"\$UFW_BENCH_KEY\" -iv \"\$UFW_BENCH_IV\" | $extractor -xzf - -C \"\$out\"" ;;
        old) echo "openssl enc -d -aes-256-cbc -md md5 -a -pass env:UFW_BENCH_OLD_PASSPHRASE -in '$file' 2>/dev/null | $extractor -xzf - -C \"\$out\"" ;;
        *) echo "bench: unknown generation $generation" >&2; return 1 ;;
    esac
}

# Runs one shell command under /usr/bin/time in a fresh folder "$out" below the
# scratch folder, removes the folder again, and sets bench_wall, bench_user,
# bench_sys, bench_rss (KiB) and bench_files.
# shellcheck disable=SC2034  # the results are read by the calling script
bench_time() {  # command scratch time_file
    local command=$1 scratch=$2 time_file=$3
    out=$(mktemp -d "$scratch/out.XXXXXX")
    export out
    /usr/bin/time -v -o "$time_file" bash -o pipefail -c "$command"
    bench_wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$time_file")
    bench_rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$time_file")
    bench_user=$(awk -F': ' '/User time/ {print $2}' "$time_file")
    bench_sys=$(awk -F': ' '/System time/ {print $2}' "$time_file")
    bench_files=$(find "$out" -type f | wc -l)
    rm -rf "$out"
}

# Calls `run_case NAME ROUND` for every name in rounds 0..RUNS, alternating
# the order from round to round. Round 0 warms the page cache and is not meant
# to be counted.
bench_rounds() {  # runs run_case names...
    local runs=$1 run_case=$2
    shift 2
    local names=("$@") round i name
    for round in $(seq 0 "$runs"); do
        if [ $((round % 2)) -eq 0 ]; then
            for name in "${names[@]}"; do "$run_case" "$name" "$round"; done
        else
            for ((i = ${#names[@]} - 1; i >= 0; i--)); do "$run_case" "${names[$i]}" "$round"; done
        fi
    done
}
