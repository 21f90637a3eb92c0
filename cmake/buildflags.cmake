# SPDX-License-Identifier: GPL-3.0-or-later
# The distribution's compiler and linker flags for a build that becomes the Debian package:
# what dpkg-buildflags gives a Debian package build, with every hardening feature the
# architecture offers (fortified functions, the stack protector, read-only relocations bound at
# start-up). The everyday build keeps the flags of its build type alone.

option(NORVESSA_PACKAGE "Build for the Debian package, with the flags of dpkg-buildflags" OFF)

if(NORVESSA_PACKAGE)
  find_program(NORVESSA_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT NORVESSA_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "NORVESSA_PACKAGE needs dpkg-buildflags (Debian package dpkg-dev): run scripts/setup.sh")
  endif()
  # dpkg-buildflags maps the directory it runs in to "." in the debugging information, as a
  # package build does from the top of its source tree.
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
        ${NORVESSA_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE norvessa_${kind}
      OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
  endforeach()
  # The build directory is mapped out of the binaries as well (its path is the compiler's working
  # directory, and the layers' include roots lie in it), last, so that it wins over the source
  # directory's mapping when it lies inside that: two builds in two places give the same bytes.
  string(APPEND norvessa_CXXFLAGS " -ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
  string(APPEND CMAKE_CXX_FLAGS " ${norvessa_CPPFLAGS} ${norvessa_CXXFLAGS}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${norvessa_LDFLAGS}")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${norvessa_LDFLAGS}")
  message(STATUS "Package build flags: ${norvessa_CPPFLAGS} ${norvessa_CXXFLAGS} | ${norvessa_LDFLAGS}")
endif()
