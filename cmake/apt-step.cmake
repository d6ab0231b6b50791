# start_apt_fetch(DIR TYPE KEYRING MIRROR SUITE): empties DIR and sets
# apt_options for apt-get to keep there a source list of its own (one line of
# TYPE, deb or deb-src, for the suite's main, checked against the keyring),
# its package lists and its cache, so that the system's apt configuration is
# neither needed nor touched.
function(start_apt_fetch directory type keyring mirror suite)
    if(NOT EXISTS ${keyring})
        message(FATAL_ERROR "${keyring} is missing: install debian-archive-keyring.")
    endif()
    file(REMOVE_RECURSE ${directory})
    file(MAKE_DIRECTORY ${directory}/lists/partial ${directory}/cache/archives/partial)
    file(WRITE ${directory}/sources.list "${type} [signed-by=${keyring}] ${mirror} ${suite} main\n")
    set(apt_options
        -o Dir::Etc::SourceList=${directory}/sources.list
        -o Dir::Etc::SourceParts=/dev/null
        -o Dir::State::Lists=${directory}/lists
        -o Dir::Cache=${directory}/cache
        PARENT_SCOPE)
endfunction()

# run_apt_step(DIRECTORY DIR COMMAND apt-get OPTIONS... STEP...): one apt-get
# step of a fetch into the build tree, run in DIR; configuring stops with
# apt's output when it fails.
function(run_apt_step)
    cmake_parse_arguments(apt "" "DIRECTORY" "COMMAND" ${ARGN})
    execute_process(COMMAND ${apt_COMMAND}
                    WORKING_DIRECTORY ${apt_DIRECTORY}
                    RESULT_VARIABLE status
                    OUTPUT_VARIABLE output ERROR_VARIABLE output)
    # apt-get update succeeds even when an index could not be fetched or
    # checked, but says so in a line of its own.
    if(NOT status EQUAL 0 OR output MATCHES "(^|\n)(E|W): (Failed|The repository|GPG error)")
        list(JOIN apt_COMMAND " " command)
        message(FATAL_ERROR "${command} failed:\n${output}")
    endif()
endfunction()
