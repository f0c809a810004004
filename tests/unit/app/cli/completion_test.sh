#!/usr/bin/env bash
# The shell completions: bash completes commands and options, zsh reads its file, and
# both know every option that `vokdnsopt help COMMAND` lists.
#   completion_test.sh VOKDNSOPT COMPLETION_DIR
set -euo pipefail
program=$1 dir=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

# shellcheck source=/dev/null
source "$dir/vokdnsopt.bash"
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _vokdnsopt
    echo "${COMPREPLY[*]}"
}
[[ " $(complete_words vokdnsopt '') " == *" measure "* ]] || fail "bash: no commands"
[ "$(complete_words vokdnsopt measure --ro)" = --rounds ] || fail "bash: measure --ro"
[ "$(complete_words vokdnsopt help res)" = restore ] || fail "bash: help res"
[ -z "$(complete_words vokdnsopt measure --jobs '')" ] || fail "bash: a number is not completed"

command -v zsh >/dev/null || fail "zsh is missing (scripts/debian-packages.txt)"
zsh -n "$dir/_vokdnsopt" || fail "zsh: the completion does not parse"

for command in measure apply history restore; do
    options=$("$program" help "$command" | grep -oE -- '--[a-z][a-z-]*' | sort -u)
    for option in $options; do
        grep -q -- "$option" "$dir/vokdnsopt.bash" || fail "bash does not know $command $option"
        grep -q -- "$option" "$dir/_vokdnsopt" || fail "zsh does not know $command $option"
    done
done
echo "completions ok"
