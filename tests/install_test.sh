#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks the three installed
# files: the command, its man page and xboard's plugin file naming it.
#     install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

command=$prefix/bin/tolvane
[ -x "$command" ] || fail "$command is not installed"

page=$prefix/share/man/man6/tolvane.6
[ -f "$page" ] || fail "$page is not installed"
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man warns about $page: $warnings"
MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q '^NAME' || fail "man renders no NAME section"

# The plugin file has the three lines of those that Debian's engines install:
# fairymax's signature line, the command, and GNU Chess's variant line.
plugin=$prefix/share/games/plugins/xboard/tolvane.eng
debian=/usr/share/games/plugins/xboard
[ -f "$plugin" ] || fail "$plugin is not installed"
[ -f "$debian/fairymax.eng" ] && [ -f "$debian/gnuchess.eng" ] \
    || fail "Debian's fairymax and gnuchess plugin files are missing in $debian"
expected=$(printf '%s\n%s\n%s' "$(sed -n 1p "$debian/fairymax.eng")" "$command" \
                  "$(sed -n 3p "$debian/gnuchess.eng")")
[ "$(cat "$plugin")" = "$expected" ] || fail "$plugin reads: $(cat "$plugin")"
[ "$(wc -l <"$plugin")" -eq 3 ] || fail "$plugin does not end its third line"

# The command that the plugin file names is the engine: it answers xboard's
# opening and ends on quit, leaving its log where it was started.
workdir=$prefix/run
mkdir "$workdir"
reply=$(cd "$workdir" && printf 'xboard\nprotover 2\nquit\n' | timeout 10 "$(sed -n 2p "$plugin")")
[ "$reply" = "$(printf 'Error (unknown command): xboard\nfeature colors=1 done=1')" ] \
    || fail "the installed engine answered: $reply"
[ -f "$workdir/tolvane.log" ] || fail "the installed engine wrote no tolvane.log"
echo "installed: $command, $page, $plugin"
