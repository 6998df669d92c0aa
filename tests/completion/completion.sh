#!/bin/sh
# Each shell loads its completion script for tessaro and offers --help for
# "tessaro --he", and for "tessaro " the STL files (any case) and the folders
# of the working directory, not other files; and the thumbnailer's script
# offers --view for "tessaro-thumbnailer --vi" and the presets after --view.
# Usage: completion.sh COMPLETIONS_FOLDER
set -eu
completions=$(realpath "$1")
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

shell=bash
out=$(cd "$work" && bash -c '
    . /usr/share/bash-completion/bash_completion
    . "$1/tessaro.bash"
    COMP_WORDS=(tessaro --he); COMP_CWORD=1; _tessaro; printf "%s\n" "${COMPREPLY[@]}"
    COMP_WORDS=(tessaro ""); COMP_CWORD=1; _tessaro; printf "%s\n" "${COMPREPLY[@]}"' bash "$completions")
offers "$out"

shell=fish
out=$(cd "$work" && fish -c "source $completions/tessaro.fish; complete -C 'tessaro --he'; complete -C 'tessaro '")
offers "$out"

# zsh completes only in an interactive line editor: a pseudo-terminal typing TAB.
shell=zsh
out=$(zsh -f "$(dirname "$0")/zpty_complete.zsh" "$completions" "$work" "tessaro --he" "tessaro ")
offers "$out"

# offers_views OUTPUT: the thumbnailer's option and view names, checked.
offers_views() {
    for want in --view isometric bottom; do
        echo "$1" | grep -q -- "$want" || fail "$shell does not offer $want to the thumbnailer: $1"
    done
    echo "PASS: $shell, the thumbnailer"
}

shell=bash
out=$(cd "$work" && bash -c '
    . /usr/share/bash-completion/bash_completion
    . "$1/tessaro-thumbnailer.bash"
    COMP_WORDS=(tessaro-thumbnailer --vi); COMP_CWORD=1; _tessaro_thumbnailer; printf "%s\n" "${COMPREPLY[@]}"
    COMP_WORDS=(tessaro-thumbnailer --view ""); COMP_CWORD=2; _tessaro_thumbnailer; printf "%s\n" "${COMPREPLY[@]}"' \
    bash "$completions")
offers_views "$out"

shell=fish
out=$(cd "$work" && fish -c "source $completions/tessaro-thumbnailer.fish; complete -C 'tessaro-thumbnailer --vi'; complete -C 'tessaro-thumbnailer --view '")
offers_views "$out"

shell=zsh
out=$(zsh -f "$(dirname "$0")/zpty_complete.zsh" "$completions" "$work" "tessaro-thumbnailer --vi" "tessaro-thumbnailer --view ")
offers_views "$out"
