# fish completion for tessaro: its options, then STL files (any case) and folders.
function __tessaro_models
    set -l token (commandline -ct)
    for entry in $token*
        if test -d $entry
            echo $entry/
        else if string match -qi -- '*.stl' $entry
            echo $entry
        end
    end
end

complete -c tessaro -f -a '(__tessaro_models)'
complete -c tessaro -s h -l help -d 'Show the options and keys'
complete -c tessaro -l version -d 'Show the version'
complete -c tessaro -l fit -d 'Frame the model after every load and view preset'
complete -c tessaro -l no-follow -d 'Do not reload the file when another program saves it'
complete -c tessaro -l redraw-on-change -d 'Draw a frame only when the picture changes'
complete -c tessaro -l classic -d 'Open a named file as the plain start does'
complete -c tessaro -l show-changes -d 'Mark what each reload added and took away'
complete -c tessaro -l info -d 'Print each model\'s measures and checks, no window'
complete -c tessaro -l json -d 'With --info: as a JSON array'
complete -c tessaro -l fast-draw -d 'Keep the model in the graphics memory, lighter while it moves'
complete -c tessaro -l background-load -d 'Read every model on a thread of its own'
complete -c tessaro -o geometry -x -d 'The window size and place, WxH+X+Y'
complete -c tessaro -o display -x -d 'The X display'
complete -c tessaro -o platform -x -a 'xcb wayland offscreen' -d 'The toolkit platform plugin'
