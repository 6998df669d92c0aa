# bash completion for tessaro-thumbnailer: its options and their values, an
# STL model as INPUT, then any file (the picture) as OUTPUT.
_tessaro_thumbnailer()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    case $prev in
        -s | --size) COMPREPLY=($(compgen -W '128 256 512 1024' -- "$cur")); return ;;
        --view) COMPREPLY=($(compgen -W 'front rear left right top bottom isometric' -- "$cur")); return ;;
        --background) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--help --version --size --view --background --' -- "$cur"))
        return
    fi
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    COMPREPLY=($(compgen -f -X '!*.[sS][tT][lL]' -- "$cur") $(compgen -d -- "$cur") $(compgen -f -X '!*.png' -- "$cur"))
}

complete -F _tessaro_thumbnailer tessaro-thumbnailer
