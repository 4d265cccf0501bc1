# Sourced by the screenshot tools: sample_maps DIR fills DIR with a few map sheets whose Rsc
# fields differ (one of them in Windows-1251), a subdirectory and a Cyrillic one.
sample_maps() {
    local maps=$1
    mkdir -p "$maps/sub1" "$maps/Архив"
    # name, then the Rsc field's bytes
    sheet() {
        head -c 1024 /dev/zero > "$maps/$1"
        printf '%b' "$2" | dd of="$maps/$1" bs=1 seek=288 conv=notrunc status=none
    }
    sheet b_sheet.map 'topo100.rsc\0'
    sheet c-sheet.MAP '\xd2\xce\xcf\xce25.rsc\0'
    sheet d.sit '\0'
    sheet Moscow.sit 'topo100.rsc\0'
    sheet 'карта.map' 'topo200.rsc\0'
}
