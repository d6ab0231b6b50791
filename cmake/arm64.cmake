# Cross-building for 64-bit ARM Linux (Raspberry Pi 3, 4 and 5, Pi Zero 2)
# with Debian's g++-aarch64-linux-gnu, run here under qemu-aarch64 as a
# Cortex-A53, the Pi 3's CPU.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TOOLCHAIN_PREFIX aarch64-linux-gnu)
set(DEBIAN_ARCHITECTURE arm64)
set(QEMU qemu-aarch64)
set(QEMU_CPU cortex-a53)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
