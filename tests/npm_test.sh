#!/usr/bin/env bash
# The npm package as its users meet it: made from the wasm build, installed
# from its tarball into an empty project, and run there under node with npx,
# where its answer must be the native engine's.
#
#   tests/npm_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
tarball=$("$source_dir/scripts/package-npm" --built "$build_dir")
project=$(mktemp -d)
trap 'rm -rf "$project"' EXIT
cd "$project"
npm init -y >/dev/null
npm install --no-audit --no-fund --offline "$tarball" >/dev/null
for file in tolvane.js tolvane.wasm tolvane.worker.js tolvane-worker.js NOTICES.md README.md; do
    [ -f "node_modules/tolvane/$file" ] || { echo "FAILED: the package has no $file"; exit 1; }
done
# The native engine's answer: 116178 nodes to depth 4, then d1h5. Quit only
# once it has come; a minute at most.
coproc engine { npx --no-install tolvane --uci; }
printf 'uci\nposition startpos moves e2e4 e7e5\ngo depth 4\n' >&"${engine[1]}"
replies=
while IFS= read -r -t 60 line <&"${engine[0]}"; do
    replies+="$line"$'\n'
    [[ $line == bestmove* ]] && break
done
echo quit >&"${engine[1]}"
wait "$engine_PID" || true
grep -qx 'info depth 4 score cp -50 time [0-9]* nodes 116178 nps [0-9]* pv d1h5 d8f6 g2g4 f6f2' <<<"$replies" &&
    grep -qx 'bestmove d1h5 ponder d8f6' <<<"$replies" ||
    { echo "FAILED: the installed package did not answer as the native engine:"; echo "$replies"; exit 1; }
[ -f tolvane.log ] || { echo "FAILED: no tolvane.log in the directory it ran in"; exit 1; }
echo "npm package: installed from $(basename "$tarball") and played"
