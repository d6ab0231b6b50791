# What the ARM toolchains share: Debian's cross compiler for TOOLCHAIN_PREFIX
# with the C library that comes with it, and qemu-user to run what it builds,
# as the CPU named QEMU_CPU, the oldest Raspberry Pi's of that architecture.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TOOLCHAIN_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU} -cpu ${QEMU_CPU})
# The package's Architecture field; cmake/tcmalloc-cross.cmake fetches
# tcmalloc of DEBIAN_ARCHITECTURE.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${DEBIAN_ARCHITECTURE})
# Every program, the unit tests' too, is linked statically, so that qemu
# needs no libraries of the other architecture beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
