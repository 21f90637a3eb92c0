# SPDX-License-Identifier: GPL-3.0-or-later
# faultfs, the FUSE file system of the real-fault tests, its own tests, and what the tests of
# norvessa-cli need to find the programs they run.

if(FUSE3_FOUND)
  add_executable(faultfs ${CMAKE_CURRENT_LIST_DIR}/faultfs.cpp)
  target_link_libraries(faultfs PRIVATE PkgConfig::FUSE3)
  # The mount helper of the test support runs it by this path. A definition of the one file that
  # uses it: the header that testsupport precompiles for every test program is made without it.
  set_source_files_properties(${PROJECT_SOURCE_DIR}/tests/support/faultmount.cpp
    PROPERTIES COMPILE_DEFINITIONS NORVESSA_FAULTFS_PATH="$<TARGET_FILE:faultfs>")
  add_dependencies(testsupport faultfs)
endif()

norvessa_test_folder(fuse SOURCES faultfs_test.cpp)

if(TARGET cli_tests AND TARGET norvessa-cli)
  target_compile_definitions(cli_tests PRIVATE NORVESSA_CLI_PATH="$<TARGET_FILE:norvessa-cli>")
  add_dependencies(cli_tests norvessa-cli)
endif()
