#!/usr/bin/env bash
# validate.sh ENTRY METAINFO: both files pass their validators without a remark, and the
# metainfo launches the entry.
set -euo pipefail
entry=$1
metainfo=$2
failed=0

for tool in desktop-file-validate appstreamcli; do
    if ! command -v "$tool" >/dev/null; then
        echo "FAIL: $tool is not installed (desktop-file-utils, appstream)"
        exit 1
    fi
done

# Hints count too: two main categories, for one, are only a hint, yet put the program in two
# menus.
if ! remarks=$(desktop-file-validate "$entry" 2>&1) || [ -n "$remarks" ]; then
    echo "FAIL: desktop-file-validate $entry:"
    echo "$remarks"
    failed=1
fi

if ! remarks=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1); then
    echo "FAIL: appstreamcli validate $metainfo:"
    echo "$remarks"
    failed=1
fi

desktop_id=$(basename "$entry")
if ! grep -q "<launchable type=\"desktop-id\">$desktop_id</launchable>" "$metainfo"; then
    echo "FAIL: $metainfo does not launch $desktop_id"
    failed=1
fi
if ! grep -q "<id>${desktop_id%.desktop}</id>" "$metainfo"; then
    echo "FAIL: the id in $metainfo is not ${desktop_id%.desktop}"
    failed=1
fi

[ $failed -eq 0 ] && echo "PASS: $entry and $metainfo"
exit $failed
