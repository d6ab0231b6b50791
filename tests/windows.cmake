# The tests of the Windows build, run under Wine: the toolchain's emulator,
# in a Wine prefix of the build's own, created once for the whole run.
set(WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
# TOLVANE_UNDER_WINE tells the end-to-end tests what Wine does otherwise than
# Linux: a SIGTERM ends the engine at once, and a process that exits may now
# and then be ended by SIGKILL instead.
set(WINE_ENVIRONMENT WINEPREFIX=${WINE_PREFIX} WINEDEBUG=-all TOLVANE_UNDER_WINE=1)
# The prefix, and a Wine server that stays until the last test has ended:
# started by a program under test, it would hold that test's output open. A
# server left by a run that was cut short is ended first: wineserver -p fails
# while one runs.
add_test(NAME wine.prefix
         COMMAND sh -c "mkdir -p \"$WINEPREFIX\" && { wineserver -k; wineserver -w; } >/dev/null 2>&1; wineserver -p </dev/null >/dev/null 2>&1 && setarch x86_64 -R wineboot --init </dev/null >/dev/null 2>&1")
add_test(NAME wine.end COMMAND wineserver -k)
set_tests_properties(wine.prefix PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine.end PROPERTIES FIXTURES_CLEANUP wine)

# The programs as commands that the end-to-end tests start as they start the
# Linux ones: each runs its .exe under Wine, in the same process. Wine runs
# with its address space laid out without randomness (setarch -R, as the
# prefix's start above): laid out at random, one start in a few thousand
# fails ("failed to map the shared user data").
foreach(program tolvane tolvane-xboard tolvane-uci tolvane-bench tolvane-perft unit_tests)
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/wine/${program}
         CONTENT "#!/bin/sh\nexec setarch x86_64 -R wine '$<TARGET_FILE:${program}>' \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                          WORLD_READ WORLD_EXECUTE)
endforeach()

# Debian has no MinGW build of GoogleTest, but ships its sources.
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_executable(unit_tests ${UNIT_TEST_SOURCES})
target_include_directories(unit_tests PRIVATE ${PROJECT_SOURCE_DIR}/tools)
target_compile_options(unit_tests PRIVATE -include ${CMAKE_CURRENT_SOURCE_DIR}/windows_posix.h)
target_link_options(unit_tests PRIVATE -static)
target_link_libraries(unit_tests PRIVATE tolvane_core GTest::gtest_main)
# On the programs' heap.
if(TARGET tolvane_heap)
    target_link_libraries(unit_tests PRIVATE tolvane_heap)
endif()
# Its report in the test's working directory: GoogleTest on Windows takes a
# path from / for a relative one.
add_test(NAME unit_tests
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/wine_gtest.sh ${PROJECT_BINARY_DIR}/wine/unit_tests
                 unit_tests.xml)

# What the bench plays: the same as on Linux, since the random term is the
# engine's own sequence, not msvcrt's rand().
set(BENCH_SIGNATURE "3876526 06c422577af305d8")
add_test(NAME bench_reproducible
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/bench_test.sh reproducible
                 ${PROJECT_BINARY_DIR}/wine/tolvane-bench ${BENCH_SIGNATURE})
add_test(NAME bench_file
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/bench_test.sh file ${PROJECT_BINARY_DIR}/wine/tolvane-bench)
add_test(NAME bench_options
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/bench_test.sh options
                 ${PROJECT_BINARY_DIR}/wine/tolvane-bench ${PROJECT_VERSION})

# The end-to-end tests of the three front ends, as on Linux: the real .exe on
# pipes, one CTest entry per group, stockfish the judge of legal moves. Under
# Wine the searches take about four times as long: the time bounds are
# multiplied by that. Python runs by its path: CTest would run the imported
# target Python3::Interpreter through the emulator, Wine, which loses its exit
# status.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(STOCKFISH stockfish PATHS /usr/games REQUIRED)
set(WINE_SLOWNESS 4)
set(WINE_TOLVANE ${PROJECT_BINARY_DIR}/wine/tolvane)
set(WINE_BENCH ${PROJECT_BINARY_DIR}/wine/tolvane-bench)
add_test(NAME perft_cli
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/perft_cli_test.py
                 ${PROJECT_BINARY_DIR}/wine/tolvane-perft ${PROJECT_VERSION})
# The tools double-clicked, each in a console window of its own, and in a
# Command Prompt's.
add_test(NAME console_window
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/console_window_test.sh $<TARGET_FILE_DIR:tolvane>)
set_tests_properties(console_window PROPERTIES SKIP_RETURN_CODE 77)
foreach(group ProtocolTest EngineTurnTest ConcurrencyTest WholeGameTest SurroundingsTest
              SignalsAndLimitsTest)
    add_test(NAME program.${group}
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/program_test.py
                     ${WINE_TOLVANE} ${STOCKFISH} ${group})
endforeach()
foreach(group CommandLineTest ProtocolTest GameTest SameSearchTest SearchTest AnalysisTest)
    add_test(NAME full_protocol.${group}
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/full_protocol_test.py
                     ${WINE_TOLVANE} ${WINE_BENCH} ${STOCKFISH} ${WINE_SLOWNESS} ${group})
endforeach()
foreach(group HandshakeTest PositionTest GoTest GameTest StopTest EndTest SameSearchTest PythonChessTest
              HostileTest)
    add_test(NAME uci.${group}
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/uci_test.py
                     ${WINE_TOLVANE} ${WINE_BENCH} ${STOCKFISH} ${WINE_SLOWNESS} ${group})
endforeach()

# The replies and the log of the same sessions of the three front ends, the
# same as the Linux build's (build it first); skipped when it is missing.
set(TOLVANE_LINUX_BUILD ${PROJECT_SOURCE_DIR}/build/release CACHE PATH
    "The Linux build whose replies and log the Windows build's must equal")
add_test(NAME same_log_as_linux
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/same_log_test.py
                 ${WINE_TOLVANE} ${TOLVANE_LINUX_BUILD}/tolvane ${STOCKFISH})
set_tests_properties(same_log_as_linux PROPERTIES SKIP_RETURN_CODE 77)

# Real matches in xboard under Xvfb against Fairy-Max, one game with each
# colour: tolvane.exe --full-protocol, and tolvane.exe --uci through polyglot.
foreach(kind full uci)
    if(kind STREQUAL "full")
        set(options --full-protocol)
        set(engine tolvane)
    else()
        set(options)
        set(engine tolvane-uci)
    endif()
    add_test(NAME xboard.${kind}-fairymax
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/xboard_match.py
                     --tolvane ${PROJECT_BINARY_DIR}/wine/tolvane --wine $<TARGET_FILE:tolvane>
                     ${options} --workdir ${CMAKE_CURRENT_BINARY_DIR}/xboard/${kind}-fairymax
                     ${engine} fairymax)
    # Both engines of a match think at once.
    set_tests_properties(xboard.${kind}-fairymax PROPERTIES PROCESSORS 2)
endforeach()

# The zip that scripts/package-windows builds, packed by the same step from
# this build's programs, unpacked and run; only the programs on mimalloc are
# packed.
if(TARGET tolvane_heap)
    add_test(NAME package_zip
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows_package_test.sh
                     ${PROJECT_SOURCE_DIR}/packaging/windows/make-zip $<TARGET_FILE_DIR:tolvane>
                     ${PROJECT_VERSION} ${CMAKE_STRIP} ${CMAKE_OBJDUMP} ${MIMALLOC_LICENCE})
endif()

get_property(WINE_TESTS DIRECTORY PROPERTY TESTS)
list(REMOVE_ITEM WINE_TESTS wine.prefix wine.end)
set_tests_properties(${WINE_TESTS} PROPERTIES FIXTURES_REQUIRED wine)
set_tests_properties(wine.prefix wine.end ${WINE_TESTS} PROPERTIES ENVIRONMENT "${WINE_ENVIRONMENT}")
