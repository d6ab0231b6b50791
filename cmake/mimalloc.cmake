# mimalloc for the Windows programs, from Debian's source package, fetched
# once into the build tree with apt-get source through a source list of the
# build's own, so that the system's apt configuration is neither needed nor
# touched. apt-get checks the Release file's signature against Debian's
# archive key, the Sources index against the Release file's checksums, and
# each file of the source package against the index's; dpkg-source then
# unpacks it. Defines the static library mimalloc and MIMALLOC_LICENCE.
include(${CMAKE_CURRENT_LIST_DIR}/apt-step.cmake)

set(MIMALLOC_DEBIAN_VERSION 2.0.9+ds-2)
set(MIMALLOC_SUITE bookworm)
set(MIMALLOC_MIRROR http://deb.debian.org/debian)
set(MIMALLOC_KEYRING /usr/share/keyrings/debian-archive-keyring.gpg)

set(mimalloc_fetch ${PROJECT_BINARY_DIR}/mimalloc)
string(REGEX REPLACE "-[^-]*$" "" mimalloc_upstream ${MIMALLOC_DEBIAN_VERSION})
set(MIMALLOC_SOURCE_DIR ${mimalloc_fetch}/mimalloc-${mimalloc_upstream})
set(mimalloc_stamp ${mimalloc_fetch}/${MIMALLOC_DEBIAN_VERSION}.unpacked)

if(NOT EXISTS ${mimalloc_stamp})
    message(STATUS "Fetching mimalloc ${MIMALLOC_DEBIAN_VERSION}'s Debian source package")
    foreach(program apt-get dpkg-source)
        find_program(mimalloc_${program} ${program})
        if(NOT mimalloc_${program})
            message(FATAL_ERROR "The Windows build fetches mimalloc's source with apt-get source, "
                                "which needs ${program} (Debian's packages apt and dpkg-dev; "
                                "sudo apt-get install dpkg-dev; scripts/test does it).")
        endif()
    endforeach()
    start_apt_fetch(${mimalloc_fetch} deb-src ${MIMALLOC_KEYRING} ${MIMALLOC_MIRROR} ${MIMALLOC_SUITE})
    run_apt_step(DIRECTORY ${mimalloc_fetch} COMMAND ${mimalloc_apt-get} -q ${apt_options} update)
    run_apt_step(DIRECTORY ${mimalloc_fetch}
                 COMMAND ${mimalloc_apt-get} -q ${apt_options} source mimalloc=${MIMALLOC_DEBIAN_VERSION})
    if(NOT EXISTS ${MIMALLOC_SOURCE_DIR}/src/static.c)
        message(FATAL_ERROR "apt-get source unpacked no ${MIMALLOC_SOURCE_DIR}/src/static.c")
    endif()
    # The indexes (some 20 MB) are no longer needed.
    file(REMOVE_RECURSE ${mimalloc_fetch}/lists ${mimalloc_fetch}/cache)
    file(TOUCH ${mimalloc_stamp})
endif()

enable_language(C)
add_library(mimalloc STATIC ${PROJECT_SOURCE_DIR}/cmake/mimalloc.c)
# Its own flags, not the project's warnings as errors.
set_target_properties(mimalloc PROPERTIES COMPILE_OPTIONS "" C_STANDARD 11 C_EXTENSIONS ON)
target_compile_definitions(mimalloc PUBLIC MI_STATIC_LIB)
target_include_directories(mimalloc PRIVATE ${MIMALLOC_SOURCE_DIR}/src)
target_include_directories(mimalloc SYSTEM PUBLIC ${MIMALLOC_SOURCE_DIR}/include)
set(MIMALLOC_LICENCE ${MIMALLOC_SOURCE_DIR}/LICENSE)
