#!/usr/bin/env bash
# Fails, naming each line, where the form unit or a portable header of the platform layer
# mentions a Qt type, macro or header, or the Qt back end's folder: those files are built
# unchanged for every system.
set -uo pipefail
src=$1
shopt -s nullglob
files=("$src"/ui/*.h "$src"/ui/*.cpp "$src"/platform/*.h "$src"/platform/*.cpp)
if [ ! -f "$src/ui/uMainUnit.cpp" ] || [ ! -f "$src/platform/Controls.h" ]; then
    echo "the form unit or the portable controls header is missing under $src" >&2
    exit 1
fi
# Q followed by a capital (QWidget, QT_VERSION), Qt's namespace and macros, Qt headers, and
# the back end's own headers.
pattern='\bQ[A-Z][A-Za-z0-9_]*|\bQt::|\bQ_[A-Z]+|#[[:space:]]*include[[:space:]]*[<"]Q|platform/qt/'
if grep -nE "$pattern" "${files[@]}"; then
    echo "the lines above tie portable code to Qt" >&2
    exit 1
fi
echo "${#files[@]} files free of Qt"
