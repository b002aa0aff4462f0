#!/usr/bin/env bash
# The manual pages as man-db renders them: no warnings, and the sections people look for.
# Arguments: the generated pages.
set -euo pipefail
fail=0
for page in "$@"; do
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
  if [ -n "$warnings" ]; then
    echo "$page: $warnings"
    fail=1
  fi
  text="$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)"
  for section in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
    if ! grep -q "^$section" <<<"$text"; then
      echo "$page: no $section section"
      fail=1
    fi
  done
  # The command line's page lists every exit status of its contract.
  if [[ "$(basename "$page")" == unfogwinder-cli.* ]]; then
    statuses="$(sed -n '/^EXIT STATUS/,/^[A-Z]/p' <<<"$text")"
    for status in 0 1 2 3 4 5 6 7 8 130; do
      if ! grep -Eq "^ +$status +[A-Z]" <<<"$statuses"; then
        echo "$page: exit status $status is not listed"
        fail=1
      fi
    done
  fi
done
exit $fail
