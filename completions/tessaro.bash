# bash completion for tessaro: its options, then STL files (any case) and folders.
_tessaro()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local word
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        [[ $word == -- ]] && { _tessaro_files; return; }
    done
    case $prev in
        -geometry | -display | -platform | -qwindowgeometry | -title | -style) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--help --version --fit --no-follow --redraw-on-change --fast-draw --background-load --classic --show-changes --info --json -- -geometry -display -platform' -- "$cur"))
        return
    fi
    _tessaro_files
}

_tessaro_files()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    COMPREPLY=($(compgen -f -X '!*.[sS][tT][lL]' -- "$cur") $(compgen -d -- "$cur"))
}

complete -F _tessaro tessaro
