# Cross-build for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu.
#   cmake -S . -B build/aarch64 --toolchain cmake/aarch64-linux-gnu.cmake
# Programs built here run on this machine under qemu-user (qemu-aarch64),
# which CTest uses to list and run the unit tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)

# The target's libraries and packages only; the machine's own are for
# another processor. Header-only packages are searched the same way, so
# that no host include folder comes in with them.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(WFMERGE_QEMU_AARCH64 qemu-aarch64)
if(WFMERGE_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${WFMERGE_QEMU_AARCH64};-L;/usr/aarch64-linux-gnu")
endif()
