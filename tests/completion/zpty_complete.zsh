# Types each LINE followed by TAB into an interactive zsh with the completion
# folder first in fpath; prints what the terminal showed.
# Usage: zsh -f zpty_complete.zsh COMPLETIONS_FOLDER WORKING_FOLDER LINE...
zmodload zsh/zpty
zpty shell env TERM=dumb zsh -f -i
zpty -w shell "PS1='> '; fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D; cd ${(q)2}"
zpty -w shell "zstyle ':completion:*' list-prompt ''; zstyle ':completion:*' menu no"
for line in "${@:3}"; do
    zpty -w -n shell "$line"$'\t'
    sleep 1
    zpty -w -n shell $'\C-u'
done
zpty -w shell 'exit'
sleep 0.5
out=""
while zpty -r -t shell line; do out+=$line; done
zpty -d shell
print -r -- "$out" | tr -d '\r' | sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g'
