# tcmalloc's static archive for a cross build, from Debian's binary package
# libgoogle-perftools-dev of the target's architecture, fetched once into the
# build tree with apt-get download through a source list, a package index and
# an empty package status of the build's own. The system's apt configuration
# is neither needed nor touched, and the host needs no foreign architecture
# (whose libraries would have to be of the host's own versions, which
# Debian's archive does not always have for armel). apt-get checks the
# Release file's signature against Debian's archive key, the Packages index
# against the Release file's checksums, and the package against the index's.
# Sets TCMALLOC_MINIMAL_ARCHIVE.
include(${CMAKE_CURRENT_LIST_DIR}/apt-step.cmake)

set(TCMALLOC_DEBIAN_VERSION 2.10-1)
set(TCMALLOC_SUITE bookworm)
set(TCMALLOC_MIRROR http://deb.debian.org/debian)
set(TCMALLOC_KEYRING /usr/share/keyrings/debian-archive-keyring.gpg)

set(tcmalloc_fetch ${PROJECT_BINARY_DIR}/tcmalloc)
set(tcmalloc_stamp ${tcmalloc_fetch}/${TCMALLOC_DEBIAN_VERSION}-${DEBIAN_ARCHITECTURE}.unpacked)
execute_process(COMMAND dpkg-architecture -a${DEBIAN_ARCHITECTURE} -qDEB_HOST_MULTIARCH
                OUTPUT_VARIABLE tcmalloc_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
if(NOT tcmalloc_multiarch)
    message(FATAL_ERROR "dpkg-architecture (Debian's dpkg-dev) does not know ${DEBIAN_ARCHITECTURE}")
endif()
set(TCMALLOC_MINIMAL_ARCHIVE ${tcmalloc_fetch}/root/usr/lib/${tcmalloc_multiarch}/libtcmalloc_minimal.a)

if(NOT EXISTS ${tcmalloc_stamp})
    message(STATUS "Fetching libgoogle-perftools-dev ${TCMALLOC_DEBIAN_VERSION} for ${DEBIAN_ARCHITECTURE}")
    start_apt_fetch(${tcmalloc_fetch} deb ${TCMALLOC_KEYRING} ${TCMALLOC_MIRROR} ${TCMALLOC_SUITE})
    file(WRITE ${tcmalloc_fetch}/status "")
    list(APPEND apt_options
         -o Dir::State::status=${tcmalloc_fetch}/status
         -o APT::Architecture=${DEBIAN_ARCHITECTURE}
         -o APT::Architectures=${DEBIAN_ARCHITECTURE}
         -o APT::Sandbox::User=root)
    run_apt_step(DIRECTORY ${tcmalloc_fetch} COMMAND apt-get -q ${apt_options} update)
    run_apt_step(DIRECTORY ${tcmalloc_fetch} COMMAND apt-get -q ${apt_options}
                 download libgoogle-perftools-dev=${TCMALLOC_DEBIAN_VERSION})
    execute_process(COMMAND dpkg-deb --extract
                            libgoogle-perftools-dev_${TCMALLOC_DEBIAN_VERSION}_${DEBIAN_ARCHITECTURE}.deb root
                    WORKING_DIRECTORY ${tcmalloc_fetch}
                    COMMAND_ERROR_IS_FATAL ANY)
    if(NOT EXISTS ${TCMALLOC_MINIMAL_ARCHIVE})
        message(FATAL_ERROR "the package holds no ${TCMALLOC_MINIMAL_ARCHIVE}")
    endif()
    # The index (some 20 MB) is no longer needed.
    file(REMOVE_RECURSE ${tcmalloc_fetch}/lists ${tcmalloc_fetch}/cache)
    file(TOUCH ${tcmalloc_stamp})
endif()
