# Toolchain file: builds everything, program and suite, for the architecture
# SQUARES_TEST_ARCH of tools/architectures, with Debian's cross compiler and
# that architecture's libf2c2-dev and libgtest-dev, unpacked in
# SQUARES_CROSS_ROOT, and runs the built programs under its qemu-user.
# CMakeLists.txt fetches that root once, before it reads this file
# (tools/fetch-cross-root); this file only reads.  CMakePresets.json has a
# preset cross-NAME for each row of the table.  CTest and
# gtest_discover_tests start the suite through the emulator.

# The check builds of try_compile read this file again with these two.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SQUARES_TEST_ARCH SQUARES_CROSS_ROOT)

execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../tools/architectures
                        --arch "${SQUARES_TEST_ARCH}" emulator
                OUTPUT_VARIABLE qemu OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE read)
if(NOT read EQUAL 0)
  message(FATAL_ERROR "SQUARES_TEST_ARCH: '${SQUARES_TEST_ARCH}' is not a name of tools/architectures")
endif()
if(NOT EXISTS ${SQUARES_CROSS_ROOT}/.complete)
  message(FATAL_ERROR "SQUARES_CROSS_ROOT: '${SQUARES_CROSS_ROOT}' holds no libraries of ${SQUARES_TEST_ARCH}: "
    "tools/fetch-cross-root ${SQUARES_TEST_ARCH} DIR fetches them")
endif()
# Debian's names for the architecture: its GNU type, which names the cross
# compiler, and where its libraries lie (-f: not those of DEB_* in the
# environment).
foreach(name triplet:DEB_HOST_GNU_TYPE multiarch:DEB_HOST_MULTIARCH)
  string(REPLACE ":" ";" name ${name})
  list(GET name 1 variable)
  list(GET name 0 name)
  execute_process(COMMAND dpkg-architecture -f -a${SQUARES_TEST_ARCH} -q${variable}
                  OUTPUT_VARIABLE ${name} OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endforeach()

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
