#!/usr/bin/env bash
# The manual pages as man-db renders them: no warnings, every line (continuation lines of
# the examples too) within 80 columns, and the sections people look for.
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
  sections=(NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES "SEE ALSO")
  case "$(basename "$page")" in
    unfogwinder-cli.1) sections+=("EXIT STATUS") ;;
  esac
  for section in "${sections[@]}"; do
    if ! grep -q "^$section" <<<"$text"; then
      echo "$page: no $section section"
      fail=1
    fi
  done
  long="$(LC_ALL=C.UTF-8 awk 'length > 80' <<<"$text")"
  if [ -n "$long" ]; then
    echo "$page: lines wider than 80 columns:"
    echo "$long"
    fail=1
  fi
  # A command in the examples is shown as typed: never filled into the next line or
  # hyphenated there (its continuation lines end the line before with "\\" or "|").
  examples="$(sed -n '/^EXAMPLES/,/^[A-Z]/p' <<<"$text")"
  if grep -q $'^           .*\u2010$' <<<"$examples"; then
    echo "$page: an example is hyphenated:"
    echo "$examples"
    fail=1
  fi
  if awk '/^           [^ ]/ && previous ~ /^           [^ ]/ && previous !~ /[\\|]$/ { bad = 1 } { previous = $0 } END { exit !bad }' <<<"$examples"; then
    echo "$page: an example runs on into the next line:"
    echo "$examples"
    fail=1
  fi
  if [ "$(basename "$page")" = unfogwinder-cli.1 ]; then
    # Every exit status of the command line's contract.
    statuses="$(sed -n '/^EXIT STATUS/,/^[A-Z]/p' <<<"$text" | grep -oE '^ +[0-9]+ ' | tr -d ' ' | tr '\n' ' ')"
    if [ "$statuses" != "0 1 2 3 4 5 6 7 8 130 " ]; then
      echo "$page: EXIT STATUS lists '$statuses'"
      fail=1
    fi
  fi
done
exit $fail
