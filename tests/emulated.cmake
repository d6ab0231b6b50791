# For a build whose programs run under an emulator (qemu-user, node): the
# programs as commands that the tests start as they start the native ones,
# each running its program under CMAKE_CROSSCOMPILING_EMULATOR in the same
# process, so that signals and the exit status are the program's own. Sets
# RUN_<program> for each, in FOLDER of the build, and PYTHON by its path:
# CTest would run the imported target Python3::Interpreter through the
# emulator too.
function(add_emulated_commands folder)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
    foreach(program tolvane tolvane-xboard tolvane-uci tolvane-bench tolvane-perft)
        file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/${folder}/${program}
             CONTENT "#!/bin/sh\nexec ${emulator} '$<TARGET_FILE:${program}>' \"$@\"\n"
             FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                              WORLD_READ WORLD_EXECUTE)
        set(RUN_${program} ${PROJECT_BINARY_DIR}/${folder}/${program} PARENT_SCOPE)
    endforeach()
    set(PYTHON ${Python3_EXECUTABLE} PARENT_SCOPE)
endfunction()
