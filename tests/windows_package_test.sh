#!/usr/bin/env bash
# The zip for Windows users, as they get it: packed twice from copies of the
# programs, whose times and the packer's time zone and umask differ between
# the two, it must come out the same byte for byte, with its entries sorted;
# unpacked, its front ends must print the version under Wine exactly as the
# Linux program prints it, its programs must import only KERNEL32 and msvcrt
# (mimalloc's large pages would bring ADVAPI32), and its texts must be there,
# with CRLF line ends, mimalloc's licence among them.
#     windows_package_test.sh MAKE_ZIP PROGRAM_DIR VERSION STRIP OBJDUMP MIMALLOC_LICENCE
set -euo pipefail
make_zip=$1 program_dir=$2 version=$3 strip=$4 objdump=$5 mimalloc_licence=$6
PROGRAMS=(tolvane tolvane-xboard tolvane-uci tolvane-perft tolvane-bench)
name=tolvane-$version-windows-x86_64

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

mkdir "$work/programs"
for program in "${PROGRAMS[@]}"; do
    cp "$program_dir/$program.exe" "$work/programs/"
done
bash "$make_zip" "$work/programs" "$version" "$strip" "$work/first/$name.zip" "$mimalloc_licence"
touch -d '2001-02-03 04:05:06' "$work/programs"/*
(umask 077 && TZ=Pacific/Chatham bash "$make_zip" "$work/programs" "$version" "$strip" \
    "$work/second/$name.zip" "$mimalloc_licence")
cmp "$work/first/$name.zip" "$work/second/$name.zip" ||
    fail "two zips of the same programs differ"

expected=("$name/" "$name/COPYRIGHT.txt" "$name/README.txt" "$name/licences/"
          "$name/licences/GCC-RUNTIME-LIBRARY-EXCEPTION.txt" "$name/licences/GPL-3.txt"
          "$name/licences/mimalloc.txt" "$name/licences/mingw-w64.txt")
for program in "${PROGRAMS[@]}"; do
    expected+=("$name/$program.exe")
done
listing=$(cmake -E tar tf "$work/first/$name.zip")
[ "$listing" = "$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)" ] ||
    fail "the zip's entries are not the expected ones in sorted order: $listing"

mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$work/first/$name.zip")
top=$work/unpacked/$name
for program in tolvane tolvane-xboard tolvane-uci tolvane-perft tolvane-bench; do
    # Run from the unpacked folder, as a chess program runs it, and as the
    # other tests run Wine: without address-space randomness, on which one
    # start in a few thousand fails. Now and then, more often on a busy
    # machine, Wine's server ends an exiting process with SIGKILL (137); what
    # it printed is checked all the same.
    status=0
    (cd "$top" && setarch x86_64 -R wine "./$program.exe" --version </dev/null 2>/dev/null) \
        >"$work/version" || status=$?
    [ "$status" -eq 0 ] || [ "$status" -eq 137 ] || fail "$program.exe --version: exit status $status"
    # The tools name themselves, and end their lines as Windows' own console programs do.
    case $program in
    tolvane-perft | tolvane-bench) expected=$(printf '%s %s\r' "$program" "$version") ;;
    *) expected="tolvane $version" ;;
    esac
    cmp -s "$work/version" <(printf '%s\n' "$expected") ||
        fail "$program.exe --version printed:$(od -An -c "$work/version" | tr -s " ")"
done
for program in "${PROGRAMS[@]}"; do
    imports=$("$objdump" -p "$top/$program.exe" | sed -n 's/^\tDLL Name: //p' | LC_ALL=C sort)
    [ "$imports" = $'KERNEL32.dll\nmsvcrt.dll' ] ||
        fail "$program.exe imports $(tr "\n" " " <<<"$imports")"
done

# Text that must be in each file (a line of it, as grep finds it).
check_text() {
    local file=$top/$1 text
    shift
    [ -s "$file" ] || { fail "$1 is missing or empty"; return; }
    if grep -q -v $'\r$' "$file"; then
        fail "$file has a line without CRLF"
    fi
    for text in "$@"; do
        grep -q -F -- "$text" "$file" || fail "$file lacks '$text'"
    done
}
check_text README.txt "tolvane $version for 64-bit Windows" \
    'winboard /fcp="tolvane.exe --full-protocol" /fd=' \
    '"tolvane.exe --full-protocol" /fd=' 'Arena' 'Cute Chess' 'proto=uci' 'tolvane.log' \
    'signature 3876526 06c422577af305d8'
check_text COPYRIGHT.txt 'tolvane maintainers' 'Licence:' 'GCC Runtime Library Exception' \
    'licences/mingw-w64.txt' 'winpthreads' 'mimalloc' 'licences/mimalloc.txt'
# The texts are for Windows: the tools in a Command Prompt, a FEN in quotes,
# commands that cmd.exe takes as they are shown, and nothing of Debian's package.
check_text README.txt 'Command Prompt' 'double click' 'Press a key to close this window.' \
    'tolvane-perft.exe "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1" 5' \
    'cutechess-cli -engine name=tolvane proto=uci ^'
check_text COPYRIGHT.txt 'Unpacking the zip and running its programs'
for text in README.txt COPYRIGHT.txt; do
    found=$(grep -i -w -E 'package|packages|apt|apt-get|dpkg|/usr' "$top/$text" || true)
    [ -z "$found" ] || fail "$text speaks of Debian's package: $found"
done
# A command shown indented that goes on in a line indented further must end
# in ^, cmd.exe's mark that the command goes on.
unmarked=$(awk '{ sub(/\r$/, "") }
                /^        [^ ]/ && previous ~ /^    [^ ]/ && previous !~ /\^$/ { print previous }
                { previous = $0 }' "$top/README.txt")
[ -z "$unmarked" ] || fail "README.txt splits a command without ^: $unmarked"
check_text licences/GPL-3.txt 'GNU GENERAL PUBLIC LICENSE' 'Version 3, 29 June 2007'
check_text licences/GCC-RUNTIME-LIBRARY-EXCEPTION.txt 'GCC RUNTIME LIBRARY EXCEPTION' \
    'Version 3.1, 31 March 2009' 'requirements of the license of GCC.'
check_text licences/mingw-w64.txt 'Upstream-Name: mingw-w64' 'License: ZPL-2.1' \
    'mingw-w64-libraries/winpthreads/*'
check_text licences/mimalloc.txt 'MIT License' 'Microsoft Corporation, Daan Leijen'
# Nothing of the Linux programs' notice (glibc, tcmalloc) applies here.
grep -q -i -E 'tcmalloc|GNU C Library' "$top/COPYRIGHT.txt" &&
    fail "COPYRIGHT.txt speaks of the Linux programs' libraries"

[ "$failures" -eq 0 ] || exit 1
echo "the zip $name.zip: reproducible, its programs and texts as they should be"
