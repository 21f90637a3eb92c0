# SPDX-License-Identifier: GPL-3.0-or-later
# Install rules for both programs, the launcher, the icons, the manual pages, the AppStream
# metadata, the shell completion, the copyright file and the changelog, and the two Debian
# packages that CPack builds from exactly these rules. Everything lands below
# CMAKE_INSTALL_PREFIX, so `cmake --install <build> --prefix <dir>` works for any prefix.
#
# Every rule belongs to one of two components, one package each:
#   cli      norvessa-cli: the command-line program, its manual and its completion; it needs
#            only the C and C++ libraries, so a server or a rescue system installs it without Qt
#   desktop  norvessa: the window, its manual, the launcher, the icons, the AppStream metadata
# The two share no file (each has its own copyright file and changelog, as Debian wants them),
# so neither depends on the other.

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

# The same moment in seconds since 1970 (UTC), as dpkg-parsechangelog gives it to a package build
# as SOURCE_DATE_EPOCH: the date of every file in the packages, so that two builds of one source
# give the same bytes.
if(NOT norvessa_changelog_trailer MATCHES " ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([+-])([0-9][0-9])([0-9][0-9])$")
  message(FATAL_ERROR "packaging/changelog: the newest entry's date has no time of the form '12:00:00 +0000'")
endif()
set(norvessa_clock ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
list(TRANSFORM norvessa_clock REPLACE "^0" "")
list(GET norvessa_clock 0 norvessa_hours)
list(GET norvessa_clock 1 norvessa_minutes)
list(GET norvessa_clock 2 norvessa_seconds)
string(REGEX REPLACE "^0" "" norvessa_zonehours "${CMAKE_MATCH_5}")
string(REGEX REPLACE "^0" "" norvessa_zoneminutes "${CMAKE_MATCH_6}")
math(EXPR norvessa_zone "${CMAKE_MATCH_4}(0${norvessa_zonehours} * 3600 + 0${norvessa_zoneminutes} * 60)")
# Days from 1970-01-01 to the civil date, counted in 400-year eras from 1 March 0000.
string(REGEX REPLACE "^0" "" norvessa_daynumber "${norvessa_day}")
string(REGEX REPLACE "^0" "" norvessa_monthnumber "${norvessa_month}")
set(norvessa_civilyear ${norvessa_year})
if(norvessa_monthnumber LESS_EQUAL 2)
  math(EXPR norvessa_civilyear "${norvessa_year} - 1")
  math(EXPR norvessa_shifted "${norvessa_monthnumber} + 9")
else()
  math(EXPR norvessa_shifted "${norvessa_monthnumber} - 3")
endif()
math(EXPR norvessa_era "${norvessa_civilyear} / 400")
math(EXPR norvessa_yearofera "${norvessa_civilyear} - ${norvessa_era} * 400")
math(EXPR norvessa_dayofyear "(153 * ${norvessa_shifted} + 2) / 5 + ${norvessa_daynumber} - 1")
math(EXPR norvessa_dayofera
  "${norvessa_yearofera} * 365 + ${norvessa_yearofera} / 4 - ${norvessa_yearofera} / 100 + ${norvessa_dayofyear}")
math(EXPR norvessa_changelog_epoch
  "(${norvessa_era} * 146097 + ${norvessa_dayofera} - 719468) * 86400 + 0${norvessa_hours} * 3600 + 0${norvessa_minutes} * 60 + 0${norvessa_seconds} - (${norvessa_zone})")
# A date the caller sets (as a Debian package build does) holds over the changelog's.
set(NORVESSA_SOURCE_DATE_EPOCH ${norvessa_changelog_epoch})
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(NORVESSA_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
endif()
# The package build's generators take it too: rcc stamps every resource it embeds in the program
# with a date, the file's own unless SOURCE_DATE_EPOCH is set.
if(NORVESSA_PACKAGE)
  set_property(GLOBAL PROPERTY RULE_LAUNCH_CUSTOM
    "${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${NORVESSA_SOURCE_DATE_EPOCH}")
endif()

if(TARGET norvessa)
  install(TARGETS norvessa RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT desktop)
endif()
if(TARGET norvessa-cli)
  install(TARGETS norvessa-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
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
install(CODE "${norvessa_dropsections}" COMPONENT cli)
install(CODE "${norvessa_dropsections}" COMPONENT desktop)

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
  install(FILES ${norvessa_staging}/man/norvessa.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT desktop)
endif()
if(TARGET norvessa-cli)
  install(FILES ${norvessa_staging}/man/norvessa-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
endif()

# The bash completion of norvessa-cli, where bash-completion looks for a command's completion
# when the command is first completed.
if(TARGET norvessa-cli)
  install(FILES ${norvessa_packaging}/completion/norvessa-cli
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT cli)
endif()

# The launcher and its icon belong to the desktop program. The small sizes are rendered from the
# program's own 16-pixel drawing, which stays crisp there; 48 pixels and up, and the scalable icon,
# use the detailed drawing of the same motif.
if(TARGET norvessa)
  install(FILES ${norvessa_packaging}/norvessa.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
    COMPONENT desktop)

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
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT desktop)
  endforeach()
  add_custom_target(norvessa-icons ALL DEPENDS ${norvessa_icons})
  install(FILES ${norvessa_packaging}/icons/norvessa.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT desktop)
endif()

# The AppStream metadata, through which software centres show the desktop program.
if(TARGET norvessa)
  configure_file(${norvessa_packaging}/norvessa.metainfo.xml.in
    ${norvessa_staging}/${NORVESSA_APPSTREAM_ID}.metainfo.xml @ONLY)
  install(FILES ${norvessa_staging}/${NORVESSA_APPSTREAM_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT desktop)
endif()

# The copyright file (machine-readable, as Debian reads it) and the package's changelog.
configure_file(${norvessa_packaging}/copyright.in ${norvessa_staging}/copyright @ONLY)
add_custom_command(OUTPUT ${norvessa_staging}/changelog.Debian.gz
  COMMAND ${NORVESSA_GZIP} -9 -n -c ${norvessa_packaging}/changelog > ${norvessa_staging}/changelog.Debian.gz
  DEPENDS ${norvessa_packaging}/changelog
  COMMENT "Compressing the package's changelog"
  VERBATIM)
add_custom_target(norvessa-changelog ALL DEPENDS ${norvessa_staging}/changelog.Debian.gz)
# Each package has them in its own folder of /usr/share/doc, and its own lintian overrides: what
# lintian reports that does not apply to it, each with its reason.
foreach(component desktop cli)
  set(package norvessa)
  if(component STREQUAL cli)
    set(package norvessa-cli)
  endif()
  install(FILES ${norvessa_staging}/copyright ${norvessa_staging}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  if(EXISTS ${norvessa_packaging}/lintian-overrides.${package})
    install(FILES ${norvessa_packaging}/lintian-overrides.${package}
      DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${package} COMPONENT ${component})
  endif()
endforeach()

# The two Debian packages: `cpack -G DEB` in a build tree configured with NORVESSA_PACKAGE,
# after the build, makes norvessa-cli_VERSION_ARCH.deb and norvessa_VERSION_ARCH.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvessa)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${NORVESSA_PACKAGE_REVISION})
set(CPACK_PACKAGE_HOMEPAGE_URL ${NORVESSA_HOMEPAGE})
set(CPACK_PACKAGE_VENDOR "norvessa trelloquin developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NORVESSA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli desktop)
set(CPACK_DEBIAN_CLI_PACKAGE_NAME norvessa-cli)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME norvessa)

set(norvessa_about
"norvessa trelloquin copies files, directories and whole drives from
scratched discs and failing disks. It reads every file once, in slices;
where a slice cannot be read it writes filler in its place and moves on,
without retrying at the same place, so every byte that could be read
lands at its own offset in the copy and every copy has its original's
length. Each file that received filler is named with the number of its
bytes that could not be read.")
set(CPACK_DEBIAN_CLI_DESCRIPTION
"file copier for damaged media, for the command line
${norvessa_about}
.
This package holds norvessa-cli, which runs the copy from a terminal,
keeps a rescue map and retries what could not be read; it needs no
desktop. The package norvessa holds the desktop program.")
set(CPACK_DEBIAN_DESKTOP_DESCRIPTION
"file copier for damaged media, for the desktop
${norvessa_about}
.
This package holds the desktop program norvessa, which file managers can
offer on every file and folder. The package norvessa-cli holds the same
copy for a terminal.")
# Before the split, the package norvessa held norvessa-cli too: the new norvessa-cli takes the
# file over from it, and an upgrade of norvessa brings norvessa-cli along.
set(CPACK_DEBIAN_CLI_PACKAGE_REPLACES "norvessa (<< 0.99.0-2)")
set(CPACK_DEBIAN_CLI_PACKAGE_BREAKS "norvessa (<< 0.99.0-2)")
# qt6-wayland: the Wayland platform plugin, so that a Wayland session (GNOME, KDE) shows the window
# natively rather than through XWayland; the X plugins of qt6-qpa-plugins serve where it is missing.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "norvessa-cli, qt6-wayland")

# The libraries the programs link come from dpkg-shlibdeps where it is installed (dpkg-dev), with the
# versions the binaries need; without it, the same packages unversioned. The Qt platform plugins are
# loaded at run time, so no linker sees them, and libqt6gui6 only recommends them: without them the
# window cannot open.
set(norvessa_desktop_packages qt6-qpa-plugins)
set(norvessa_cli_packages)
find_program(NORVESSA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NORVESSA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  list(APPEND norvessa_desktop_packages libqt6widgets6 libqt6gui6 libqt6core6 libqt6svg6 libstdc++6 libc6)
  list(APPEND norvessa_cli_packages libstdc++6 libc6)
endif()
list(JOIN norvessa_desktop_packages ", " CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS)
list(JOIN norvessa_cli_packages ", " CPACK_DEBIAN_CLI_PACKAGE_DEPENDS)

# cpack dates every file of the packages from SOURCE_DATE_EPOCH: the changelog's date, unless
# the caller sets another, as a Debian package build does.
set(CPACK_PROJECT_CONFIG_FILE ${norvessa_staging}/cpackproject.cmake)
# It also keeps CPack's default summary: CPack puts any other one before each package's own
# description, whose first line is that package's summary.
file(CONFIGURE OUTPUT ${norvessa_staging}/cpackproject.cmake CONTENT [=[
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_DEFAULT_PACKAGE_DESCRIPTION_SUMMARY}")
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} @NORVESSA_SOURCE_DATE_EPOCH@)
endif()
]=] @ONLY)
include(CPack)
