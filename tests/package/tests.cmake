# The Debian package, built by CPack from the install rules, unpacked and used: a package that
# lacks a program, the launcher, an icon or a manual, or whose programs do not run, fails here.
if(TARGET norvessa AND TARGET norvessa-cli)
  add_test(NAME debianPackage.installsTheProgramsTheLauncherTheIconsTheManualsAndCopies
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/packagetest.sh
      ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR}/CPackConfig.cmake ${PROJECT_VERSION})
  set_tests_properties(debianPackage.installsTheProgramsTheLauncherTheIconsTheManualsAndCopies
    PROPERTIES TIMEOUT 300 LABELS package)
else()
  message(STATUS "The package test waits for both programs, norvessa and norvessa-cli")
endif()
