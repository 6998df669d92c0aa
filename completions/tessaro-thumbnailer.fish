# fish completion for tessaro-thumbnailer: its options and their values, then files.
complete -c tessaro-thumbnailer -s h -l help -d 'Show the options'
complete -c tessaro-thumbnailer -l version -d 'Show the version'
complete -c tessaro-thumbnailer -s s -l size -x -a '128 256 512 1024' -d 'The picture side in pixels'
complete -c tessaro-thumbnailer -l view -x -a 'front rear left right top bottom isometric' -d 'The view preset'
complete -c tessaro-thumbnailer -l background -x -d 'The background colour, #rrggbb, #rrggbbaa or a name'
