#!/bin/sh
# Each shell loads its completion script for tessaro and offers --help for
# "tessaro --he", and for "tessaro " the STL files (any case) and the folders
# of the working directory, not other files; and the thumbnailer's script
# offers --view for "tessaro-thumbnailer --vi" and the presets after --view.
# Usage: completion.sh COMPLETIONS_FOLDER
set -eu
completions=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/sub"
touch "$work/a.stl" "$work/b.STL" "$work/c.txt"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# offers OUTPUT: the words a shell offered, checked.
offers() {
    for want in --help a.stl b.STL sub; do
        echo "$1" | grep -q -- "$want" || fail "$shell does not offer $want: $1"
    done
    ! echo "$1" | grep -q c.txt || fail "$shell offers c.txt: $1"
    echo "PASS: $shell"
}

# What each shell offers for each LINE, its last word being completed:
#   in_SHELL PROGRAM BASH_FUNCTION LINE...
in_bash() {
    (cd "$work" && bash -c '
        . /usr/share/bash-completion/bash_completion
        . "$1/$2.bash"
        function=$3
        shift 3
        for line; do
            read -r -a COMP_WORDS <<<"$line"
            case "$line" in *" ") COMP_WORDS+=("") ;; esac
            COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
            "$function"
            printf "%s\n" "${COMPREPLY[@]}"
        done' bash "$completions" "$@")
}
in_fish() {
    program=$1
    shift 2
    commands=""
    for line; do
        commands="$commands complete -C '$line';"
    done
    (cd "$work" && fish -c "source $completions/$program.fish;$commands")
}
# zsh completes only in an interactive line editor: a pseudo-terminal typing TAB.
in_zsh() {
    shift 2
    zsh -f "$here/zpty_complete.zsh" "$completions" "$work" "$@"
}

# offers_views OUTPUT: the thumbnailer's option and view names, checked.
offers_views() {
    for want in --view isometric bottom; do
        echo "$1" | grep -q -- "$want" || fail "$shell does not offer $want to the thumbnailer: $1"
    done
    echo "PASS: $shell, the thumbnailer"
}

for shell in bash fish zsh; do
    offers "$(in_$shell tessaro _tessaro "tessaro --he" "tessaro ")"
done
for shell in bash fish zsh; do
    offers_views "$(in_$shell tessaro-thumbnailer _tessaro_thumbnailer "tessaro-thumbnailer --vi" "tessaro-thumbnailer --view ")"
done
