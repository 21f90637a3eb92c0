# SPDX-License-Identifier: GPL-3.0-or-later
# The two Debian packages, built by CPack from the install rules in a build of their own with the
# distribution's flags, unpacked and used: a package that lacks a program, the launcher, an
# icon, a manual, the completion, the AppStream metadata, the copyright file or the changelog,
# whose programs lack the hardening or do not run, a norvessa-cli that needs Qt, packages that
# lintian finds fault with, that differ when built in another place, or that leave files behind
# when purged, fail here.
# It is the longest test by far (two builds of the programs): its COST starts it first under
# ctest -j, so the other tests run beside it instead of after it.
if(TARGET norvessa AND TARGET norvessa-cli)
  add_test(NAME debianPackages.holdTheirFilesBuildTheSameElsewhereInstallPurgeAndCopy
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/packagetest.sh
      ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND} ${PROJECT_SOURCE_DIR} ${CMAKE_GENERATOR} ${CMAKE_MAKE_PROGRAM}
      ${PROJECT_VERSION})
  set_tests_properties(debianPackages.holdTheirFilesBuildTheSameElsewhereInstallPurgeAndCopy
    PROPERTIES TIMEOUT 900 LABELS package COST 1000000)
else()
  message(STATUS "The package test waits for both programs, norvessa and norvessa-cli")
endif()
