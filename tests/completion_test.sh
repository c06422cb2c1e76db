#!/usr/bin/env bash
# ferrite-scan's bash completion as a user's shell meets it: loaded by bash-completion on first
# use from DATADIR/bash-completion/completions, it offers the options that FERRITE_SCAN --help
# lists after a dash, and file names for recordings, after "--" and for every option that --help
# shows with a value (also as --option=FILE).
# Usage: completion_test.sh DATADIR FERRITE_SCAN. Status 77 (skipped) without bash-completion.

datadir=$1 ferrite_scan=$2
helpers=/usr/share/bash-completion/bash_completion
[[ -r $helpers ]] || {
    echo "bash-completion is not installed" >&2
    exit 77
}
help=$("$ferrite_scan" --help) || exit 1

# Only DATADIR, so that a completion installed elsewhere on the machine cannot stand in for it.
export BASH_COMPLETION_USER_DIR=$datadir/bash-completion XDG_DATA_DIRS=$datadir
# shellcheck source=/dev/null
. "$helpers"

# The loader falls back to a minimal completion (file names) where it finds none.
_completion_loader ferrite-scan
registered=$(complete -p ferrite-scan)
if ! [[ $registered =~ -F\ ([^ ]+) ]] || [[ ${BASH_REMATCH[1]} == _minimal ]]; then
    echo "no completion for ferrite-scan in $datadir/bash-completion/completions: $registered" >&2
    exit 1
fi
function=${BASH_REMATCH[1]}

# What completing LINE at its end offers, sorted, one to a line. The line is split into words as
# readline splits it, "=" a word of its own.
offers()
{
    local line=$1 words
    read -ra words <<<"${line//=/ = }"
    [[ $line == *' ' ]] && words+=("")
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    "$function" ferrite-scan "${words[COMP_CWORD]}" "${words[COMP_CWORD - 1]}"
    ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}

cd "$(mktemp -d)" || exit 1
trap 'rm -rf "$PWD"' EXIT
touch tape.wav take2.flac -- -take3.pcm
mkdir images
files=$'-take3.pcm\nimages\ntake2.flac\ntape.wav'
t_files=$'take2.flac\ntape.wav'

# --help lists each option on a line of its own, indented, a value's name after those that take one.
options=$(sed -n 's/^  \(-[^ ]*\).*/\1/p' <<<"$help" | LC_ALL=C sort)
valued=$(sed -n 's/^  \(-[^ ]*\) [A-Z][A-Z]* .*/\1/p' <<<"$help")
if [[ -z $options || -z $valued ]]; then
    echo "no options found in the output of $ferrite_scan --help" >&2
    exit 1
fi
cases=(
    "ferrite-scan -" "$options"
    "ferrite-scan --" "$(grep -e '^--' <<<"$options")"
    "ferrite-scan --p" "--pcm"
    "ferrite-scan " "$files"
    "ferrite-scan tape.wav --table t" "$t_files"
    "ferrite-scan -- -" "-take3.pcm"
    "ferrite-scan --help " ""
    "ferrite-scan --table=" ""
)
for option in $valued; do
    # A file whose name starts with a dash shows that a file name is completed, not an option.
    cases+=("ferrite-scan tape.wav $option -" "-take3.pcm")
    [[ $option == --* ]] && cases+=("ferrite-scan $option=t" "$t_files")
done

status=0
for ((i = 0; i < ${#cases[@]}; i += 2)); do
    line=${cases[i]} expected=${cases[i + 1]}
    got=$(offers "$line")
    if [[ $got != "$expected" ]]; then
        printf 'completing "%s" offers\n%s\ninstead of\n%s\n\n' "$line" "$got" "$expected" >&2
        status=1
    fi
done
exit $status
