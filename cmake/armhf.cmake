# Cross-building for 32-bit ARM Linux with hardware floating point, ARMv7
# with Thumb-2 (Raspberry Pi 2 and later with a 32-bit system), with Debian's
# g++-arm-linux-gnueabihf, run here under qemu-arm as a Cortex-A7, the Pi
# 2's CPU.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(TOOLCHAIN_PREFIX arm-linux-gnueabihf)
set(DEBIAN_ARCHITECTURE armhf)
set(QEMU qemu-arm)
set(QEMU_CPU cortex-a7)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
