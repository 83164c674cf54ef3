# Toolchain file: builds everything, program and suite, for the architecture
# SQUARES_TEST_ARCH of tests/architectures, with Debian's cross compiler and
# that architecture's libf2c2-dev and libgtest-dev, which are downloaded and
# unpacked in the build folder (tests/fetch-cross-root) the first time, and
# runs the built programs under its qemu-user.  CMakePresets.json has a
# preset for each architecture; by hand:
#   cmake -DCMAKE_TOOLCHAIN_FILE=tests/cross.cmake -DSQUARES_TEST_ARCH=arm64 ...
# CTest and gtest_discover_tests start the suite through the emulator.

# The check builds of try_compile read this file again with these two.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SQUARES_TEST_ARCH SQUARES_CROSS_ROOT)

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/architectures row REGEX "^${SQUARES_TEST_ARCH}[ \t]")
if(NOT SQUARES_TEST_ARCH OR NOT row)
  message(FATAL_ERROR "SQUARES_TEST_ARCH: '${SQUARES_TEST_ARCH}' is not a name of tests/architectures")
endif()
# The libraries go into the build folder, unless SQUARES_CROSS_ROOT names
# a folder that holds them already.
set(own_root ${CMAKE_BINARY_DIR}/root-${SQUARES_TEST_ARCH})
if(NOT SQUARES_CROSS_ROOT)
  set(SQUARES_CROSS_ROOT ${own_root} CACHE PATH "libf2c2-dev and libgtest-dev of SQUARES_TEST_ARCH, unpacked")
endif()
if(SQUARES_CROSS_ROOT STREQUAL own_root AND NOT EXISTS ${own_root}/.complete)
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/fetch-cross-root ${SQUARES_TEST_ARCH} ${own_root}
    RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0)
    message(FATAL_ERROR "could not fetch libf2c2-dev:${SQUARES_TEST_ARCH} and libgtest-dev:${SQUARES_TEST_ARCH} (see above)")
  endif()
endif()
string(REGEX REPLACE "[ \t]+" ";" row "${row}")
list(GET row 1 triplet)
list(GET row 2 multiarch)
list(GET row 3 qemu)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${SQUARES_TEST_ARCH})
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${multiarch})
set(CMAKE_FIND_ROOT_PATH ${SQUARES_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# -L gives the emulator that architecture's C library, from the cross compiler.
set(CMAKE_CROSSCOMPILING_EMULATOR ${qemu} -L /usr/${triplet})
