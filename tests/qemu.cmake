# The tests of a cross build for another Linux, run under the toolchain's
# emulator, qemu-user, as the CPU that the toolchain names: the unit tests,
# the bench, perft, the end-to-end tests of the three front ends on pipes,
# the stress test and the Debian package. The xboard and GUI tests stay with
# the amd64 build: the chess programs would have to start qemu themselves.
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)

# The programs as commands that the tests start as they start the amd64 ones:
# each runs its program under qemu, in the same process, so that signals and
# the exit status are the program's own.
foreach(program tolvane tolvane-xboard tolvane-uci tolvane-bench tolvane-perft)
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/qemu/${program}
         CONTENT "#!/bin/sh\nexec ${emulator} '$<TARGET_FILE:${program}>' \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                          WORLD_READ WORLD_EXECUTE)
    set(RUN_${program} ${PROJECT_BINARY_DIR}/qemu/${program})
endforeach()

# Python by its path: CTest would run the imported target Python3::Interpreter
# through the emulator.
set(PYTHON ${Python3_EXECUTABLE})

# What the engine does in its first system calls, and the signals that it
# has settled by then, strace and /proc show of qemu instead: that test of
# the signals at the start is amd64's alone, and the group's others run here.
set(SignalsAndLimitsTest_CASES
    SignalsAndLimitsTest.test_a_file_size_limit_never_ends_the_engine
    SignalsAndLimitsTest.test_sigterm_ends_the_full_mode_and_uci_at_once_whatever_they_do
    SignalsAndLimitsTest.test_a_log_that_cannot_be_opened_is_said_once
    SignalsAndLimitsTest.test_replies_are_whole_when_the_engine_is_killed
    SignalsAndLimitsTest.test_long_lines_of_engines_sharing_a_log_stay_whole)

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
