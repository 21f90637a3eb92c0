# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package, built by CPack from the install rules in a build of its own with the
# distribution's flags, unpacked and used: a package that lacks a program, the launcher, an
# icon, a manual, the AppStream metadata, the copyright file or the changelog, whose programs
# lack the hardening or do not run, or that lintian finds fault with, fails here.
if(TARGET norvessa AND TARGET norvessa-cli)
  add_test(NAME debianPackage.installsTheProgramsTheLauncherTheIconsTheManualsAndCopies
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/packagetest.sh
      ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND} ${PROJECT_SOURCE_DIR} ${CMAKE_GENERATOR} ${CMAKE_MAKE_PROGRAM}
      ${PROJECT_VERSION})
  set_tests_properties(debianPackage.installsTheProgramsTheLauncherTheIconsTheManualsAndCopies
    PROPERTIES TIMEOUT 900 LABELS package)
else()
  message(STATUS "The package test waits for both programs, norvessa and norvessa-cli")
endif()
