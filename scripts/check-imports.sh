#!/usr/bin/env bash
# check-imports.sh OBJDUMP EXE...: each Windows executable imports only DLLs that come with
# Windows itself; a C++ or GCC runtime DLL (libstdc++, libgcc, libwinpthread) means the
# static linking failed. Prints each executable's imports.
set -euo pipefail
objdump=$1
shift
# The DLLs of Windows that a program of ours may use.
allowed='^(kernel32|user32|gdi32|comctl32|comdlg32|advapi32|shell32|shlwapi|ole32|oleaut32|uxtheme|msvcrt|ntdll|version|imm32|oleacc|dwmapi|ws2_32|bcrypt|uiautomationcore)\.dll$'
status=0
for exe in "$@"; do
    mapfile -t dlls < <("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
    echo "$(basename "$exe"): ${dlls[*]}"
    if [ ${#dlls[@]} -eq 0 ]; then
        echo "  no import table found" >&2
        status=1
    fi
    for dll in "${dlls[@]}"; do
        if ! echo "$dll" | tr '[:upper:]' '[:lower:]' | grep -Eq "$allowed"; then
            echo "  $dll is not a DLL of Windows" >&2
            status=1
        fi
    done
done
exit $status
