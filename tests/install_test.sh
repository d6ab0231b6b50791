#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks the installed files:
# the command, the two commands without arguments, the man page, xboard's
# plugin file naming the command, and the copyright and changelog files.
#     install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

command=$prefix/bin/tolvane
[ -x "$command" ] || fail "$command is not installed"

page=$prefix/share/man/man6/tolvane.6.gz
[ -f "$page" ] || fail "$page is not installed"
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man warns about $page: $warnings"
MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q '^NAME' || fail "man renders no NAME section"

# The front ends as commands without arguments, each with its man page link.
for name in tolvane-xboard tolvane-uci; do
    [ -x "$prefix/bin/$name" ] || fail "$prefix/bin/$name is not installed"
    link=$prefix/share/man/man6/$name.6.gz
    [ "$(readlink "$link")" = tolvane.6.gz ] || fail "$link is no link to tolvane.6.gz"
done
reply=$(cd "$prefix" && printf 'uci\nquit\n' | timeout 10 "$prefix/bin/tolvane-uci" | tail -n 1)
[ "$reply" = uciok ] || fail "tolvane-uci answered uci with: $reply"
reply=$(cd "$prefix" && printf 'xboard\nprotover 2\nquit\n' | timeout 10 "$prefix/bin/tolvane-xboard")
[ "${reply%% *}" = feature ] || fail "tolvane-xboard answered protover with: $reply"

for document in copyright changelog.gz; do
    [ -f "$prefix/share/doc/tolvane/$document" ] || fail "$prefix/share/doc/tolvane/$document is not installed"
done
gzip -t "$page" "$prefix/share/doc/tolvane/changelog.gz" || fail "a compressed document is damaged"

# The plugin file has the three lines of those that Debian's engines install:
# fairymax's signature line, the command (with its option, as GNU Chess's
# "gnuchess -x"), and GNU Chess's variant line.
plugin=$prefix/share/games/plugins/xboard/tolvane.eng
debian=/usr/share/games/plugins/xboard
[ -f "$plugin" ] || fail "$plugin is not installed"
[ -f "$debian/fairymax.eng" ] && [ -f "$debian/gnuchess.eng" ] \
    || fail "Debian's fairymax and gnuchess plugin files are missing in $debian"
expected=$(printf '%s\n%s\n%s' "$(sed -n 1p "$debian/fairymax.eng")" "$command --full-protocol" \
                  "$(sed -n 3p "$debian/gnuchess.eng")")
[ "$(cat "$plugin")" = "$expected" ] || fail "$plugin reads: $(cat "$plugin")"
[ "$(wc -l <"$plugin")" -eq 3 ] || fail "$plugin does not end its third line"

# The command that the plugin file names is the engine with the full
# protocol: it answers xboard's opening with its features and ends on quit,
# leaving its log where it was started.
workdir=$prefix/run
mkdir "$workdir"
read -r -a plugin_command < <(sed -n 2p "$plugin")
reply=$(cd "$workdir" && printf 'xboard\nprotover 2\nquit\n' | timeout 10 "${plugin_command[@]}")
features="feature ping=1 setboard=1 playother=1 usermove=1 colors=0 time=1 sigint=0 sigterm=0"
features+=" reuse=1 analyze=1 variants=\"normal\" myname=\"tolvane $version\""
features+=" option=\"MultiPV -spin 1 1 218\" option=\"Random games -check 0\""
features+=" option=\"Random seed -spin 0 0 2147483646\" option=\"Resign -check 0\""
features+=" option=\"Resign Threshold -spin 800 100 100000\""
features+=" option=\"UCI_LimitStrength -check 0\" option=\"UCI_Elo -spin 1300 500 1300\" done=1"
[ "$reply" = "$features" ] || fail "the installed engine answered: $reply"
[ -f "$workdir/tolvane.log" ] || fail "the installed engine wrote no tolvane.log"
echo "installed: $command, $page, $plugin"
