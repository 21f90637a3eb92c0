# SPDX-License-Identifier: GPL-3.0-or-later
# Install rules for both programs, the launcher, the icons, the manual pages, the AppStream
# metadata, the copyright file and the changelog, and the Debian package that CPack builds from
# exactly these rules. Everything lands below CMAKE_INSTALL_PREFIX, so
# `cmake --install <build> --prefix <dir>` works for any prefix.

include(GNUInstallDirs)

set(norvessa_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(norvessa_staging ${PROJECT_BINARY_DIR}/packaging)

# Where the project lives, for the package's fields, the copyright file and the AppStream
# metadata (whose screenshot is the README's picture of the main window).
set(NORVESSA_HOMEPAGE "https://github.com/norvessa/norvessa")
set(NORVESSA_SCREENSHOT_BASE "https://raw.githubusercontent.com/norvessa/norvessa/main/docs")
set(NORVESSA_APPSTREAM_ID io.github.norvessa.norvessa)
set(norvessa_maintainer "norvessa trelloquin developers <norvessa@users.noreply.github.com>")
set(NORVESSA_PACKAGE_MAINTAINER "${norvessa_maintainer}" CACHE STRING "Maintainer field of the Debian package")
# Build trees configured before kept the earlier default, an address Debian refuses.
if(NORVESSA_PACKAGE_MAINTAINER STREQUAL "norvessa trelloquin developers <norvessa@localhost>")
  set_property(CACHE NORVESSA_PACKAGE_MAINTAINER PROPERTY VALUE "${norvessa_maintainer}")
endif()

# The Debian changelog's newest entry names the package's version and its date; the date is
# also the date of the manuals and of the release in the AppStream metadata. Its version must
# be this project's, with a Debian revision.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${norvessa_packaging}/changelog)
file(STRINGS ${norvessa_packaging}/changelog norvessa_changelog_head LIMIT_COUNT 1)
file(STRINGS ${norvessa_packaging}/changelog norvessa_changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT norvessa_changelog_head MATCHES "^norvessa \\(([^()-]+)-([^()-]+)\\) "
   OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog must begin with an entry for norvessa ${PROJECT_VERSION}-REVISION")
endif()
set(NORVESSA_PACKAGE_REVISION ${CMAKE_MATCH_2})
if(NOT norvessa_changelog_trailer MATCHES "  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry has no date of the form 'Fri, 18 Dec 2026 ...'")
endif()
set(norvessa_day ${CMAKE_MATCH_1})
set(norvessa_year ${CMAKE_MATCH_3})
set(norvessa_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND norvessa_months ${CMAKE_MATCH_2} norvessa_month)
if(norvessa_month LESS 0)
  message(FATAL_ERROR "packaging/changelog: '${CMAKE_MATCH_2}' is no month")
endif()
math(EXPR norvessa_month "${norvessa_month} + 1")
foreach(part norvessa_month norvessa_day)
  string(LENGTH "${${part}}" length)
  if(length LESS 2)
    set(${part} 0${${part}})
  endif()
endforeach()
set(NORVESSA_RELEASE_DATE ${norvessa_year}-${norvessa_month}-${norvessa_day})

if(TARGET norvessa)
  install(TARGETS norvessa RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET norvessa-cli)
  install(TARGETS norvessa-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# A stripped installation (the package's) also drops the sections that only name the compiler,
# as Debian's own package builds do.
set(norvessa_dropsections [=[
if(CMAKE_INSTALL_DO_STRIP)
  foreach(program norvessa norvessa-cli)
    set(binary "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@/${program}")
    if(EXISTS "${binary}")
      execute_process(COMMAND "@CMAKE_OBJCOPY@" --remove-section=.comment --remove-section=.note "${binary}"
        RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "objcopy could not drop the compiler's sections from ${binary}")
      endif()
    endif()
  endforeach()
endif()
]=])
string(CONFIGURE "${norvessa_dropsections}" norvessa_dropsections @ONLY)
install(CODE "${norvessa_dropsections}")

# Manual pages: the version comes from project(), the one place it is set. They are compressed as
# Debian installs manual pages; man reads them either way.
find_program(NORVESSA_GZIP gzip REQUIRED)
set(norvessa_manuals)
foreach(page norvessa.1 norvessa-cli.1)
  configure_file(${norvessa_packaging}/man/${page} ${norvessa_staging}/man/${page} @ONLY)
  add_custom_command(OUTPUT ${norvessa_staging}/man/${page}.gz
    COMMAND ${NORVESSA_GZIP} -9 -n -c ${norvessa_staging}/man/${page} > ${norvessa_staging}/man/${page}.gz
    DEPENDS ${norvessa_staging}/man/${page}
    COMMENT "Compressing the manual page ${page}"
    VERBATIM)
  list(APPEND norvessa_manuals ${norvessa_staging}/man/${page}.gz)
endforeach()
add_custom_target(norvessa-manuals ALL DEPENDS ${norvessa_manuals})
if(TARGET norvessa)
  install(FILES ${norvessa_staging}/man/norvessa.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(TARGET norvessa-cli)
  install(FILES ${norvessa_staging}/man/norvessa-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The launcher and its icon belong to the desktop program. The small sizes are rendered from the
# program's own 16-pixel drawing, which stays crisp there; 48 pixels and up, and the scalable icon,
# use the detailed drawing of the same motif.
if(TARGET norvessa)
  install(FILES ${norvessa_packaging}/norvessa.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  find_program(NORVESSA_RSVG_CONVERT rsvg-convert)
  if(NOT NORVESSA_RSVG_CONVERT)
    message(FATAL_ERROR "rsvg-convert (Debian package librsvg2-bin) is needed to render the icons: run scripts/setup.sh")
  endif()
  set(norvessa_icons)
  foreach(size 16 32 48 64 128 256)
    if(size LESS 48)
      set(drawing ${PROJECT_SOURCE_DIR}/resources/images/programicon.svg)
    else()
      set(drawing ${norvessa_packaging}/icons/norvessa.svg)
    endif()
    set(png ${norvessa_staging}/icons/${size}x${size}/norvessa.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${norvessa_staging}/icons/${size}x${size}
      COMMAND ${NORVESSA_RSVG_CONVERT} --width=${size} --height=${size} --format=png --output=${png} ${drawing}
      DEPENDS ${drawing}
      COMMENT "Rendering the ${size}x${size} icon"
      VERBATIM)
    list(APPEND norvessa_icons ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(norvessa-icons ALL DEPENDS ${norvessa_icons})
  install(FILES ${norvessa_packaging}/icons/norvessa.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# The AppStream metadata, through which software centres show the desktop program.
if(TARGET norvessa)
  configure_file(${norvessa_packaging}/norvessa.metainfo.xml.in
    ${norvessa_staging}/${NORVESSA_APPSTREAM_ID}.metainfo.xml @ONLY)
  install(FILES ${norvessa_staging}/${NORVESSA_APPSTREAM_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# The copyright file (machine-readable, as Debian reads it) and the package's changelog.
configure_file(${norvessa_packaging}/copyright.in ${norvessa_staging}/copyright @ONLY)
add_custom_command(OUTPUT ${norvessa_staging}/changelog.Debian.gz
  COMMAND ${NORVESSA_GZIP} -9 -n -c ${norvessa_packaging}/changelog > ${norvessa_staging}/changelog.Debian.gz
  DEPENDS ${norvessa_packaging}/changelog
  COMMENT "Compressing the package's changelog"
  VERBATIM)
add_custom_target(norvessa-changelog ALL DEPENDS ${norvessa_staging}/changelog.Debian.gz)
install(FILES ${norvessa_staging}/copyright ${norvessa_staging}/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# What lintian reports about the package that does not apply to it, each with its reason.
install(FILES ${norvessa_packaging}/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME norvessa)

# The Debian package: `cpack -G DEB` in a build tree configured with NORVESSA_PACKAGE, after
# the build.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvessa)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${NORVESSA_PACKAGE_REVISION})
set(CPACK_PACKAGE_HOMEPAGE_URL ${NORVESSA_HOMEPAGE})
set(CPACK_PACKAGE_VENDOR "norvessa trelloquin developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file copier for damaged media")
set(CPACK_PACKAGE_DESCRIPTION
"norvessa trelloquin copies files, directories and whole drives from
scratched discs and failing disks. It reads every file once, in slices;
where a slice cannot be read it writes filler in its place and moves on,
without retrying at the same place, so every byte that could be read
lands at its own offset in the copy and every copy has its original's
length. Each file that received filler is named with the number of its
bytes that could not be read.

The package holds the desktop program norvessa and the command-line
front end norvessa-cli, which runs the same copy from a terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NORVESSA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# The libraries the programs link come from dpkg-shlibdeps where it is installed (dpkg-dev), with the
# versions the binaries need; without it, the same packages unversioned. The Qt platform plugins are
# loaded at run time, so no linker sees them, and libqt6gui6 only recommends them: without them the
# window cannot open.
set(norvessa_runtime_packages qt6-qpa-plugins)
find_program(NORVESSA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NORVESSA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  list(APPEND norvessa_runtime_packages libqt6widgets6 libqt6gui6 libqt6core6 libqt6svg6 libstdc++6 libc6)
endif()
list(JOIN norvessa_runtime_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
include(CPack)
