# The tests of the WebAssembly build, run under node: the unit tests, the
# bench, perft, the end-to-end tests of the three front ends on pipes and the
# stress tests.

include(emulated.cmake)
add_emulated_commands(node)

# The searches take three to four times as long as native ones, and each
# start of node a quarter of a second: the end-to-end tests' time bounds are
# multiplied by this, and the stress test runs fewer sessions.
set(FULL_PROTOCOL_SLOWNESS 4)
set(STRESS_SESSIONS 40)


# What node does otherwise than the native programs, whose cases are theirs
# alone: a signal that comes while node starts, before the program has
# settled its signals, has its default action; standard error is left to
# node, not pointed at /dev/null, when the log cannot be opened; the log has
# no locks, is emptied by every engine that opens it and knows no file-size
# limit; one thread, the runtime's, writes every reply and log line, so that
# while one waits for a reader (a full pipe) so do the others, and so does
# SIGTERM; and no line of 64 MiB fits into the memory of 64 MB.
set(CASES_program.ConcurrencyTest
    ConcurrencyTest.test_a_search_interrupted_by_new_never_posts_into_the_new_game
    ConcurrencyTest.test_commands_during_a_search_are_answered_in_order
    ConcurrencyTest.test_protover_during_a_search_leaves_the_search_running
    ConcurrencyTest.test_go_twice_gives_one_move
    ConcurrencyTest.test_quit_during_a_search_ends_at_once
    ConcurrencyTest.test_end_of_input_during_a_search_ends_at_once
    ConcurrencyTest.test_a_user_move_during_a_search_abandons_it
    ConcurrencyTest.test_black_while_black_is_to_move_keeps_the_search
    ConcurrencyTest.test_white_while_black_is_to_move_abandons_the_search
    ConcurrencyTest.test_interrupts_are_survived)
set(CASES_program.SurroundingsTest
    SurroundingsTest.test_a_lone_engine_empties_the_log
    SurroundingsTest.test_lines_logged_by_both_threads_at_once_stay_whole
    SurroundingsTest.test_a_closed_output_changes_nothing_else
    SurroundingsTest.test_input_in_non_blocking_mode_is_waited_for
    SurroundingsTest.test_line_ends_and_ctrl_z_bytes_in_every_mode
    SurroundingsTest.test_a_lone_carriage_return_ends_a_line_but_in_the_plain_engine
    SurroundingsTest.test_interrupts_never_end_the_full_mode_or_uci
    SurroundingsTest.test_sigterm_is_ignored_by_the_plain_engine
    SurroundingsTest.test_sigterm_ends_the_full_mode_as_quit_does)
set(CASES_program.SignalsAndLimitsTest
    SignalsAndLimitsTest.test_replies_are_whole_when_the_engine_is_killed)
set(CASES_uci.HostileTest
    HostileTest.test_a_carriage_return_ends_a_line
    HostileTest.test_junk_never_stops_it)

# The unit tests, on Debian's GoogleTest sources built for WebAssembly, one
# CTest entry, but for those that read from a pipe (ReadInput) or catch the
# replies on descriptor 1 (the dispatcher's): the program's input and output
# are the JavaScript glue's, not descriptors. Nor do TakeLine's lines of
# 64 MiB fit into the memory.
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
list(REMOVE_ITEM UNIT_TEST_SOURCES dispatcher_test.cpp)
add_executable(unit_tests ${UNIT_TEST_SOURCES})
target_include_directories(unit_tests PRIVATE ${PROJECT_SOURCE_DIR}/tools)
target_link_libraries(unit_tests PRIVATE tolvane_core GTest::gtest_main)
target_link_options(unit_tests PRIVATE -sENVIRONMENT=node)
add_test(NAME unit_tests COMMAND unit_tests --gtest_filter=-ReadInput.*:TakeLine.*)

# The npm package made from this build, installed from its tarball and run
# with npx; then the page in headless Chromium, the engine from the package's
# folder, every reply compared with the native engine's (TOLVANE_NATIVE, the
# release build's, which scripts/test builds first).
set(TOLVANE_NATIVE ${PROJECT_SOURCE_DIR}/build/release/tolvane
    CACHE FILEPATH "The native tolvane, whose answers the page's engine must give")
add_test(NAME npm_package
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/npm_test.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
set_tests_properties(npm_package PROPERTIES FIXTURES_SETUP npm_folder)
add_test(NAME browser_play
         COMMAND node ${PROJECT_SOURCE_DIR}/web/test/browser_test.mjs
                 --tolvane ${TOLVANE_NATIVE} --engine ${PROJECT_BINARY_DIR}/npm)
set_tests_properties(browser_play PROPERTIES FIXTURES_REQUIRED npm_folder)
