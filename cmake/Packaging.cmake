# What `cmake --install` puts where, and the packages CPack makes of it: on Linux a .deb
# (programs, desktop entry and icon, manual pages, README), on Windows a zip of the programs
# in one folder with the README. Neither carries a settings file: the first start writes it.

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(CPACK_PACKAGE_NAME korvex)
set(CPACK_PACKAGE_VENDOR "Korvex")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Diagnostics for motorcycles with IAW engine control units over a K-line cable")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # Every program with the manifest that keeps it out of file virtualisation.
  foreach(program korvex korvex-cli korvex-ecusim)
    if(TARGET ${program})
      target_sources(${program} PRIVATE ${packaging}/windows/korvex.rc)
      install(TARGETS ${program} RUNTIME DESTINATION .)
    endif()
  endforeach()
  # Notepad of older Windows shows neither LF-only lines nor UTF-8 without a byte-order mark.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
  file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
  string(REPLACE "\n" "\r\n" readme "${readme}")
  string(ASCII 239 187 191 byte_order_mark)
  file(WRITE ${PROJECT_BINARY_DIR}/README.txt "${byte_order_mark}${readme}")
  install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME korvex-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
  return()
endif()

set(programs korvex-cli)
if(TARGET korvex)
  list(APPEND programs korvex)
endif()
if(TARGET korvex-ecusim)
  list(APPEND programs korvex-ecusim)
  # The preload library of korvex-ecusim: beside it in the build folder, in a folder of the
  # package's own once installed (the tool looks in both).
  set(ecusim_libdir ${CMAKE_INSTALL_LIBDIR}/korvex)
  install(TARGETS korvex-ecusim-breaks LIBRARY DESTINATION ${ecusim_libdir})
  file(RELATIVE_PATH ecusim_to_libdir ${CMAKE_INSTALL_FULL_BINDIR}
       ${CMAKE_INSTALL_PREFIX}/${ecusim_libdir})
  target_compile_definitions(korvex-ecusim PRIVATE
    KORVEX_ECUSIM_INSTALLED_LIBDIR="${ecusim_to_libdir}")
endif()
install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging}/korvex.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/logo.png DESTINATION ${CMAKE_INSTALL_DATADIR}/pixmaps
        RENAME korvex.png)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Manual pages from the programs' own --help, so they never tell another story.
find_program(KORVEX_AWK NAMES awk mawk gawk REQUIRED)
find_program(KORVEX_GZIP gzip REQUIRED)
set(man_pages "")
function(korvex_man_page program summary)  # [FROM TO]: a path of the build to install's
  set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program}
            "-DSUMMARY=${summary}" -DVERSION=${PROJECT_VERSION} "-DFROM=${ARGV2}" "-DTO=${ARGV3}"
            -DAWK=${KORVEX_AWK} -DGZIP=${KORVEX_GZIP} -DSCRIPT=${packaging}/help2man.awk
            -DOUTPUT=${page} -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    DEPENDS ${program} ${packaging}/help2man.awk ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    COMMENT "Manual page of ${program}"
    VERBATIM)
  set(man_pages ${man_pages} ${page}.gz PARENT_SCOPE)
endfunction()
korvex_man_page(korvex-cli "Korvex without windows: read an IAW engine control unit from scripts")
if(TARGET korvex-ecusim)
  korvex_man_page(korvex-ecusim "a virtual IAW engine control unit on a pseudo-terminal"
                  $<TARGET_FILE:korvex-ecusim-breaks>
                  ${CMAKE_INSTALL_PREFIX}/${ecusim_libdir}/$<TARGET_FILE_NAME:korvex-ecusim-breaks>)
endif()
add_custom_target(man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Korvex developers <korvex@invalid>")
# The libraries the programs link (Qt, the C++ runtime) as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# qt6-translations-l10n: the file and folder dialogs in the chosen language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, qt6-translations-l10n")
# Below the summary line, which CPack puts first.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Korvex reads live values and the fault memory of IAW engine control units
(P7, P8, 16M, 15M, 15P, 15RC, 59M, 5AM, 5DM, 5SM, 7SM, MIU1, MIUG3), runs
actuator tests and adaptation resets, trims CO and logs values, through a
USB KKL cable on the bike's K-line. korvex is the windowed program,
korvex-cli the same without windows for scripts, korvex-ecusim a virtual ECU
on a pseudo-terminal.
.
The serial port (/dev/ttyUSB0) needs the dialout group: an administrator adds
a user with 'sudo usermod -aG dialout USER'; the package changes no groups.
The built-in Simulator port needs none.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
