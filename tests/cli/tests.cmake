# SPDX-License-Identifier: GPL-3.0-or-later
# The bash completion of norvessa-cli, sourced into bash and asked for a table of command lines.
add_test(NAME cliCompletion.offersOptionsValuesPathsAndDirectoriesForTheDestination
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/completion_test.sh ${PROJECT_SOURCE_DIR}/packaging/completion/norvessa-cli
    $<TARGET_FILE:norvessa-cli>)
