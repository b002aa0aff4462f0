# shellcheck shell=bash
# Sourced by the benchmark scripts: the secrets, the packing and encryption of
# the data sets, the reference pipelines and the timing that they share.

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

# Packs FOLDER into TAR with GNU tar in a fixed order and with a fixed owner;
# further tar options (e.g. a fixed --mtime) follow.
bench_pack_tar() {  # folder tar [tar options...]
    local folder=$1 tar_file=$2
    shift 2
    tar --sort=name --owner=0 --group=0 --numeric-owner "$@" -C "$folder" -cf "$tar_file.partial" .
    mv "$tar_file.partial" "$tar_file"
}

# Encrypts GZIP_FILE as a version-1 file: the complemented tag, the salt, then
# the AES-256-CBC cipher text under the precomputed key and IV.
bench_encrypt_v1() {  # gzip_file fogwound_file
    {
        printf '\xb9\x90\x98\x88\x96\x91\x9b\x9a\x8d\xcf\xcf\xcf\xcf\xcf\xcf\xce'
        printf '%s' "$bench_salt" | sed 's/../\\x&/g' | xargs -0 printf
        openssl enc -aes-256-cbc -K "$UFW_BENCH_KEY" -iv "$UFW_BENCH_IV" -in "$1"
    } >"$2.partial"
    mv "$2.partial" "$2"
}

# Encrypts GZIP_FILE as an Old file: openssl's salted format, Base64 in lines
# of 64 characters.
bench_encrypt_old() {  # gzip_file fogwound_file
    openssl enc -aes-256-cbc -md md5 -salt -a -pass env:UFW_BENCH_OLD_PASSPHRASE \
            -in "$1" -out "$2.partial" 2>/dev/null
    mv "$2.partial" "$2"
}

# The shell command of one case that runs unfogwinder-cli, optionally under
# some environment assignments and with further options of decrypt, into "$out".
bench_cli_command() {  # cli file [assignments] [options]
    local cli=$1 file=$2 assignments=${3:-} options=${4:-}
    local runner="'$cli'"
    [ -n "$assignments" ] && runner="env $assignments '$cli'"
    echo "printf '%s\n' \"\$UFW_BENCH_PASSWORD\" | $runner decrypt ${options:+$options }-q --password-stdin -o \"\$out\" '$file'"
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
# scratch folder and leaves the folder there; sets bench_wall, bench_user,
# bench_sys, bench_rss (KiB, of the largest process) and bench_files.
# shellcheck disable=SC2034  # the results are read by the calling script
bench_time_kept() {  # command scratch time_file
    local command=$1 scratch=$2 time_file=$3
    out=$(mktemp -d "$scratch/out.XXXXXX")
    export out
    /usr/bin/time -v -o "$time_file" bash -o pipefail -c "$command"
    bench_wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$time_file")
    bench_rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$time_file")
    bench_user=$(awk -F': ' '/User time/ {print $2}' "$time_file")
    bench_sys=$(awk -F': ' '/System time/ {print $2}' "$time_file")
    bench_files=$(find "$out" -type f | wc -l)
}

# bench_time_kept, then removes the folder again.
bench_time() {  # command scratch time_file
    bench_time_kept "$@"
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
