# Every build gets the compiler and linker flags that the Debian package is
# built with, so that what is tested and measured is what ships: debhelper
# sets CFLAGS, CXXFLAGS, CPPFLAGS and LDFLAGS from dpkg-buildflags (hardening
# included) where the environment does not set them, and adds CPPFLAGS to
# the compiler flags, since CMake reads none.  The same is done here, on the
# first configure, for a build that debhelper does not run: dpkg-buildflags
# for the architecture built for, in the source tree, whose path its
# -ffile-prefix-map names.  A flag that the environment sets is left as it
# is, as debhelper leaves it.  The build type is debhelper's None, which adds
# nothing to these flags (CMakePresets.json sets it).
#
# So a plain "cmake -B DIR" on Debian gets Debian's flags too, -ffile-prefix-map
# included, and keeps them in its cache from its first configure on.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS AND NOT DEFINED CACHE{CMAKE_CXX_FLAGS})
  foreach(name CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
    if(DEFINED ENV{${name}})
      set(${name} "$ENV{${name}}")
    else()
      execute_process(COMMAND ${DPKG_BUILDFLAGS} --get ${name}
        WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE ${name}
        OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      if(name STREQUAL "LDFLAGS")
        set(ENV{LDFLAGS} "${LDFLAGS}")
      elseif(NOT name STREQUAL "CPPFLAGS")
        set(ENV{${name}} "${${name}} ${CPPFLAGS}")
      endif()
    endif()
  endforeach()
endif()
