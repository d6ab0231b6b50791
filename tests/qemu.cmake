# The tests of a cross build for another Linux, run under the toolchain's
# emulator, qemu-user, as the CPU that the toolchain names: the unit tests,
# the bench, perft, the end-to-end tests of the three front ends on pipes,
# the stress test and the Debian package. The xboard and GUI tests stay with
# the amd64 build: the chess programs would have to start qemu themselves.
include(emulated.cmake)
add_emulated_commands(qemu)

# What the engine does in its first system calls, and the signals that it
# has settled by then, strace and /proc show of qemu instead: that test of
# the signals at the start is amd64's alone, and the group's others run here.
set(CASES_program.SignalsAndLimitsTest
    SignalsAndLimitsTest.test_a_file_size_limit_never_ends_the_engine
    SignalsAndLimitsTest.test_sigterm_ends_the_full_mode_and_uci_at_once_whatever_they_do
    SignalsAndLimitsTest.test_a_log_that_cannot_be_opened_is_said_once
    SignalsAndLimitsTest.test_replies_are_whole_when_the_engine_is_killed
    SignalsAndLimitsTest.test_long_lines_of_engines_sharing_a_log_stay_whole)

# The game that python-chess plays on 0.9 s, whose moves depend on how deep
# the engine gets in its time: under qemu it may end otherwise than the
# test expects (by repetition), so it is amd64's alone.
set(CASES_full_protocol.SearchTest
    SearchTest.test_the_end_of_input_waits_for_the_engines_move
    SearchTest.test_sd_sets_the_depth_up_to_four
    SearchTest.test_new_clears_the_depth_limit
    SearchTest.test_thinking_lines_only_with_post_and_scores_from_the_engines_side
    SearchTest.test_mate_scores
    SearchTest.test_a_mate_in_one_is_found_however_short_the_clock
    SearchTest.test_the_multipv_option_shows_that_many_lines_a_depth
    SearchTest.test_random_games_start_each_game_from_the_seed_in_the_log
    SearchTest.test_an_empty_clock_completes_depth_one_alone
    SearchTest.test_a_ping_during_the_engines_search_is_answered_after_its_move
    SearchTest.test_commands_during_the_engines_search_are_answered_at_once
    SearchTest.test_commands_that_abandon_the_engines_search
    SearchTest.test_move_now
    SearchTest.test_hint_on_the_users_turn_only
    SearchTest.test_a_move_time_is_never_overstepped
    SearchTest.test_a_clock_is_never_overstepped
    SearchTest.test_an_empty_clock_is_not_filled_again_before_its_session_ends
    SearchTest.test_a_game_on_the_clock
    SearchTest.test_a_game_on_a_long_clock_is_the_game_at_depth_four)

# Debian's GoogleTest sources, built for the target; the unit tests are
# static programs like the rest (cmake/linux-cross.cmake). Its CMake code
# predates the policy of the interprocedural optimisation that the ARM
# presets ask for.
set(CMAKE_POLICY_DEFAULT_CMP0069 NEW)
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# The cross compilers warn of an overlap in its string code that cannot
# happen, which is GCC 12's known false report.
set_property(TARGET gtest gtest_main APPEND PROPERTY COMPILE_OPTIONS -Wno-restrict)

# Under qemu the searches take several times as long: the end-to-end tests'
# time bounds are multiplied by this, and the stress test runs fewer sessions.
set(FULL_PROTOCOL_SLOWNESS 10)
set(STRESS_SESSIONS 40)

# The Debian package of this architecture, built as scripts/package builds it.
add_test(NAME package
         COMMAND ${PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/package_test.py
                 ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/package ${PROJECT_VERSION}
                 ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE} ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(package PROPERTIES PROCESSORS 2)
