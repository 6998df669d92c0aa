#!/bin/sh
# Sets everything up, builds the viewer alone and starts it: on the delivered
# Axis.STL, or on the model named, with the options given.
# Usage: run.sh [OPTION]... [FILE.stl]
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup.sh" tessaro

# The plain start reads Axis.STL from the working folder, so it runs in
# models/; a model named is read from here, where it was typed. A model is an
# argument that is no option and ends in .stl or names a file here, or any
# argument after --.
folder=$root/models
ended=
for argument do
    case $ended$argument in
    --) ended=yes ;;
    yes* | *.[sS][tT][lL]) folder=. ;;
    -*) ;;
    *) if [ -e "$argument" ]; then folder=.; fi ;;
    esac
done
cd "$folder"
exec "$root/build/src/app/tessaro" "$@"
