# Types each LINE followed by TAB into an interactive zsh with the completion
# folder first in fpath; prints what the terminal showed.
# Waits for the shell's own answers, not for a time: a loaded machine may take
# seconds to load the completion functions.
# Usage: zsh -f zpty_complete.zsh COMPLETIONS_FOLDER WORKING_FOLDER LINE...
zmodload zsh/zpty
out=""

# await TEXT: reads what the terminal shows until TEXT appears (20 s at most).
await() {
    local chunk deadline=$(( SECONDS + 20 ))
    while (( SECONDS < deadline )); do
        if zpty -r -t shell chunk; then
            out+=$chunk
            [[ $out == *"$1"* ]] && return 0
        else
            sleep 0.05
        fi
    done
    print -u2 "zsh never showed $1; it showed: ${(q+)out}"
    return 1
}

# The markers are typed as arithmetic, so the echo of the typed line never
# matches what the shell prints.
zpty shell env TERM=dumb zsh -f -i
zpty -w shell "PS1='> '; fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D; cd ${(q)2}"
zpty -w shell "zstyle ':completion:*' list-prompt ''; zstyle ':completion:*' menu no"
# Completion is over when its last function has run (it arms itself again,
# as the list is emptied on each use); only then is the next key typed, so
# the listing is never skipped for keys waiting in the input.
zpty -w shell "comppostfuncs=(__done); __done() { comppostfuncs=(__done); print -n 'COMPLETED-'\$((6*7)) >/dev/tty }"
zpty -w shell 'print READY-$((6*7))'
await READY-42 || exit 1
n=0
for line in "${@:3}"; do
    zpty -w -n shell "$line"$'\t'
    await COMPLETED-42 || exit 1
    out=${out//COMPLETED-42/}
    (( n++ ))
    zpty -w -n shell $'\C-u'
    zpty -w shell "print SHOWN-\$((100+$n))"
    await SHOWN-$((100 + n)) || exit 1
done
zpty -w shell 'exit'
zpty -d shell
print -r -- "$out" | tr -d '\r' | sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g'
