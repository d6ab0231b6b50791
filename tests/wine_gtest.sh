#!/bin/sh
# wine_gtest.sh PROGRAM REPORT: runs a GoogleTest program of the Windows build
# under Wine, writing its results to the XML file REPORT too. Now and then,
# more often on a busy machine, Wine's server ends a process with SIGKILL as
# it exits; the report, written before, then tells whether every test passed.
rm -f "$2"
status=0
"$1" --gtest_output="xml:$2" || status=$?
if [ "$status" -eq 137 ]; then
    summary=$(grep '<testsuites ' "$2" 2>/dev/null)
    case "$summary" in
    *' tests="0"'*) ;;
    *' failures="0"'*' errors="0"'*)
        echo "wine_gtest.sh: every test passed; the process was killed as it exited" >&2
        exit 0
        ;;
    esac
fi
exit "$status"
