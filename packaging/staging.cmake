# Run by cpack on the staging directory, before it packs it. Strips the
# programs of the sections that dh_strip removes too, and when they are
# linked statically ships the lintian override that says why.
set(overridden "")
foreach(program ${CPACK_TOLVANE_PROGRAMS})
    string(REGEX REPLACE "^/+" "" installed "${CPACK_PACKAGING_INSTALL_PREFIX}/${program}")
    set(path "${CPACK_TEMPORARY_DIRECTORY}/${installed}")
    execute_process(COMMAND "${CPACK_TOLVANE_STRIP}" --remove-section=.comment --remove-section=.note
                            "${path}"
                    COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND "${CPACK_TOLVANE_READELF}" --program-headers --wide "${path}"
                    OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
    if(NOT headers MATCHES "INTERP")
        string(APPEND overridden "tolvane: statically-linked-binary [${installed}]\n")
    endif()
endforeach()

if(overridden)
    set(overrides "${CPACK_TEMPORARY_DIRECTORY}/${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides")
    file(MAKE_DIRECTORY "${overrides}")
    file(WRITE "${overrides}/tolvane"
"# Linked statically on purpose: the search allocates every move it generates
# on the heap, and in a static program calls to malloc and free go straight
# to the allocator rather than through the dynamic linker, which is faster.
${overridden}")
endif()
