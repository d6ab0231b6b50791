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
