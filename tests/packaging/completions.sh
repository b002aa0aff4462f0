#!/usr/bin/env bash
# Loads the completions into each shell and asks them for candidates.
# Arguments: source dir, folder of an unfogwinder-cli to put on PATH.
set -euo pipefail
source_dir=$1 cli_dir=$2
completions="$source_dir/completions"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export PATH="$cli_dir:$PATH" HOME="$work" XDG_CONFIG_HOME="$work/config"
mkdir -p "$work/files/notes"
touch "$work/files/Photos.fogwound" "$work/files/readme.txt"
cd "$work/files"
fail=0

# bash: registered for both programs, and the candidates for a few command lines.
bash_candidates() {
  bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _unfogwinder_cli; printf "%s\n" "${COMPREPLY[@]}"' bash "$completions/unfogwinder-cli.bash" "$@"
}
registered="$(bash --norc --noprofile -c 'source /usr/share/bash-completion/bash_completion; source "$1"; complete -p unfogwinder-cli unfogwinder' bash "$completions/unfogwinder-cli.bash")"
for program in unfogwinder-cli unfogwinder; do
  grep -q -- "-F _unfogwinder[_a-z]* $program\$" <<<"$registered" || { echo "bash: no completion for $program"; fail=1; }
done
check() { # shell, expected candidate, candidates...
  local shell=$1 expected=$2; shift 2
  grep -q -x -F -- "$expected" <<<"$*" || { echo "$shell: '$expected' not among: $*"; fail=1; }
}
check bash list "$(bash_candidates unfogwinder-cli l)"
check bash --password-file "$(bash_candidates unfogwinder-cli decrypt --password-f)"
check bash --to-stdout "$(bash_candidates unfogwinder-cli decrypt --to)"
check bash Photos.fogwound "$(bash_candidates unfogwinder-cli decrypt one.fogwound '')"
check bash --long "$(bash_candidates unfogwinder-cli list --l)"
check bash Photos.fogwound "$(bash_candidates unfogwinder-cli decrypt '')"
check bash notes "$(bash_candidates unfogwinder-cli list '')"
if bash_candidates unfogwinder-cli decrypt '' | grep -q readme.txt; then
  echo "bash: offers files that are not .fogwound files"; fail=1
fi
check bash write "$(bash_candidates unfogwinder-cli defaults w)"
check bash OvAlwaysAskUserDefault "$(bash_candidates unfogwinder-cli defaults read OvA)"

# zsh: the function loads through compinit and defines the completer.
if command -v zsh >/dev/null; then
  out="$(zsh -f -c '
    fpath=("$1" $fpath); autoload -Uz compinit; compinit -u -d "$2/zcompdump"
    print -r -- "${_comps[unfogwinder-cli]} ${_comps[unfogwinder]}"
    autoload -Uz _unfogwinder-cli && functions -c _unfogwinder-cli >/dev/null 2>&1; whence -w _unfogwinder-cli' \
    zsh "$completions" "$work" 2>&1)"
  grep -q "^_unfogwinder-cli _unfogwinder-cli" <<<"$out" || { echo "zsh: not registered: $out"; fail=1; }
  zsh -n "$completions/_unfogwinder-cli" || { echo "zsh: syntax error"; fail=1; }
  grep -q -- '--to-stdout' "$completions/_unfogwinder-cli" || { echo "zsh: no --to-stdout"; fail=1; }
else
  echo "zsh not installed: its completion is not checked"
fi

# fish: complete -C gives the candidates.
if command -v fish >/dev/null; then
  fish_candidates() { fish --no-config -c "source '$completions/unfogwinder-cli.fish'; complete -C '$1'" | cut -f1; }
  check fish list "$(fish_candidates 'unfogwinder-cli l')"
  check fish --long "$(fish_candidates 'unfogwinder-cli list --l')"
  check fish --to-stdout "$(fish_candidates 'unfogwinder-cli decrypt --to')"
  check fish Photos.fogwound "$(fish_candidates 'unfogwinder-cli decrypt one.fogwound ')"
  check fish Photos.fogwound "$(fish_candidates 'unfogwinder-cli decrypt ')"
  if fish_candidates 'unfogwinder-cli decrypt ' | grep -q readme.txt; then
    echo "fish: offers files that are not .fogwound files"; fail=1
  fi
  check fish notes/ "$(fish_candidates 'unfogwinder-cli list ')"
  check fish OvAlwaysAskUserDefault "$(fish_candidates 'unfogwinder-cli defaults read OvA')"
  check fish Photos.fogwound "$(fish --no-config -c "source '$completions/unfogwinder.fish'; complete -C 'unfogwinder '" | cut -f1)"
else
  echo "fish not installed: its completion is not checked"
fi
exit $fail
