# SPDX-License-Identifier: GPL-3.0-or-later
# The stand-in program that the shell tests start through real launchers.
if(TARGET shell_tests)
  add_executable(shellargvrecorder ${CMAKE_CURRENT_LIST_DIR}/argvrecorder.cpp)
  add_dependencies(shell_tests shellargvrecorder)
  target_compile_definitions(shell_tests PRIVATE NORVESSA_ARGV_RECORDER="$<TARGET_FILE:shellargvrecorder>")
endif()
