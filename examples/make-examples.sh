#!/usr/bin/env bash
# Makes the bundled examples with nothing but the openssl command line and GNU tar:
#   hello.fogwound      version 1: complemented tag "Fogwinder0000001", 16-byte salt,
#                       AES-256-CBC under PBKDF2-HMAC-SHA-512 (50000 iterations) of the password
#   hello-old.fogwound  Old format: Base64 of OpenSSL's salted enc output, the pass phrase
#                       being the lowercase SHA-1 hex digest of the password
# Both hold hello.txt and the folder notes/. Password: fogwinder-example
set -euo pipefail
cd "$(dirname "$0")"

password=${UFW_EXAMPLE_PASSWORD:-fogwinder-example}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/content/notes"
printf 'Hello from a .fogwound file!\nIf you can read this, Unfogwinder decrypted it.\n' > "$work/content/hello.txt"
printf 'Shopping list\n- bread\n- coffee\n- apples\n' > "$work/content/notes/list.txt"
printf 'Unfogwinder decrypts both generations of .fogwound files.\n' > "$work/content/notes/about.txt"

# A reproducible gzip-compressed tar archive.
tar --sort=name --mtime=@1700000000 --owner=0 --group=0 --numeric-owner --format=ustar \
    -C "$work/content" -cf "$work/hello.tar" hello.txt notes
gzip -n -9 < "$work/hello.tar" > "$work/hello.tar.gz"

# Version 1. The salt is fixed so that the file only changes with its content.
salt=5a1b2c3d4e5f60718293a4b5c6d7e8f9
# openssl kdf takes the password only as an option value; it is the published example password.
derived=$(openssl kdf -keylen 48 -kdfopt digest:SHA512 -kdfopt "pass:$password" -kdfopt "hexsalt:$salt" \
                      -kdfopt iter:50000 PBKDF2 | tr -d ':\n')
key=${derived:0:64}
iv=${derived:64:32}
{
    printf '\xb9\x90\x98\x88\x96\x91\x9b\x9a\x8d\xcf\xcf\xcf\xcf\xcf\xcf\xce'
    printf '%s' "$salt" | sed 's/../\\x&/g' | xargs -0 printf
    openssl enc -aes-256-cbc -K "$key" -iv "$iv" -in "$work/hello.tar.gz"
} > hello.fogwound

# Old format: the pass phrase reaches openssl through the environment, never as an argument.
UFW_OLD_PASSPHRASE=$(printf '%s' "$password" | openssl dgst -sha1 -r | cut -d' ' -f1)
export UFW_OLD_PASSPHRASE
openssl enc -aes-256-cbc -md md5 -salt -a -pass env:UFW_OLD_PASSPHRASE \
        -in "$work/hello.tar.gz" -out hello-old.fogwound 2>/dev/null

# Both must decrypt back to the archive with the openssl command line.
tail -c +33 hello.fogwound | openssl enc -d -aes-256-cbc -K "$key" -iv "$iv" | cmp - "$work/hello.tar.gz"
openssl enc -d -aes-256-cbc -md md5 -a -pass env:UFW_OLD_PASSPHRASE -in hello-old.fogwound 2>/dev/null \
    | cmp - "$work/hello.tar.gz"
echo "made hello.fogwound and hello-old.fogwound"
