# SPDX-License-Identifier: GPL-3.0-or-later
# dialoggrab: renders the dialogs through the Qt backend to PNG files, to look at their layout.
add_executable(dialoggrab ${CMAKE_CURRENT_LIST_DIR}/dialoggrab.cpp)
target_link_libraries(dialoggrab PRIVATE platformqt resources)
