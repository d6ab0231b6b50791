# Cross-building for 32-bit ARM Linux with software floating point (Debian's
# armel: ARMv5TE), which the Raspberry Pi Zero and Pi 1 (ARMv6) run and
# Debian's armhf (ARMv7) does not, with Debian's g++-arm-linux-gnueabi; run
# here under qemu-arm as an ARM1176, the CPU of those Pis.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(TOOLCHAIN_PREFIX arm-linux-gnueabi)
set(DEBIAN_ARCHITECTURE armel)
set(QEMU qemu-arm)
set(QEMU_CPU arm1176)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
# ARMv5TE has no instructions for 8-byte atomics: libatomic's functions do
# them, through the kernel's helpers.
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT -latomic)
