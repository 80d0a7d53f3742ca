# Toolchain for the host tree built for arm64 (the arm64 preset): Debian's
# aarch64 cross compiler, with the cross packages' libraries under
# /usr/aarch64-linux-gnu.  What the tree builds runs under qemu-user with
# that folder as its root for the libraries; build-time tools (fontgen)
# are built and run natively, as in every tree.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VELM_CROSS_ROOT /usr/aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_ASM_COMPILER aarch64-linux-gnu-gcc)

# Test programs, test discovery and add_test commands go through the
# emulator.
find_program(VELM_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELM_QEMU_AARCH64} -L ${VELM_CROSS_ROOT})

# Libraries from the cross packages only; headers from them first, then the
# build machine's own architecture-independent ones (Boost's, which are
# header-only here).
set(CMAKE_FIND_ROOT_PATH ${VELM_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
