# What `cmake --install` puts where, and the Debian package made from it
# (`cpack -G DEB`).

# The headers a door author includes, below include/porticora/ with their
# paths in the tree (they include one another by those paths). One list: a
# header that moves or joins it is changed here only.
set(PORTICORA_PUBLIC_HEADERS
  kit/assembly/assembly.h
  kit/core/door.h
  kit/core/door_state.h
  kit/core/protocol.h
  kit/dropfile/dropfile.h
  kit/platform/cp437.h
  kit/platform/file_keeping.h
  kit/platform/files.h
  kit/platform/real_services.h
  kit/platform/text_console.h
  kit/serial/fossil.h
  kit/sysop/sysop.h
  kit/term/display.h
  kit/term/input.h
  kit/term/output.h
)

set(QUORIX_PACKAGE_MAINTAINER "Quorix developers <quorix@example.org>"
    CACHE STRING "The package's maintainer, as Debian writes one: Name <address>")

install(TARGETS quorix porticora-sysop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual pages, with this version and the installed paths written in, and
# compressed as Debian keeps them (man reads them so anywhere).
set(QUORIX_MAN_PAGES)
foreach(page quorix porticora-sysop quorix-admin)
  configure_file(man/${page}.1.in ${PROJECT_BINARY_DIR}/man/${page}.1 @ONLY)
  list(APPEND QUORIX_MAN_PAGES ${PROJECT_BINARY_DIR}/man/${page}.1)
endforeach()
# The Debian changelog and copyright, beside the docs.
configure_file(cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/doc/changelog @ONLY)
set(QUORIX_GZIPPED)
foreach(file ${QUORIX_MAN_PAGES} ${PROJECT_BINARY_DIR}/doc/changelog)
  # -n: no name or time inside, so the same sources give the same bytes.
  add_custom_command(OUTPUT ${file}.gz COMMAND gzip -9 -n -k -f ${file} DEPENDS ${file})
  list(APPEND QUORIX_GZIPPED ${file}.gz)
endforeach()
add_custom_target(quorix_gzipped_docs ALL DEPENDS ${QUORIX_GZIPPED})
list(TRANSFORM QUORIX_MAN_PAGES APPEND .gz)
install(FILES ${QUORIX_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The README as installed beside the docs it links to (docs/X is X there).
file(READ README.md readme)
string(REPLACE "](docs/" "](" readme "${readme}")
file(WRITE ${PROJECT_BINARY_DIR}/doc/README.md "${readme}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS README.md)
install(FILES ${PROJECT_BINARY_DIR}/doc/README.md docs/sysop-guide.md docs/sysop-console.md docs/writing-a-door.md
              docs/quorix-admin.md docs/architecture.md docs/seqs.txt cmake/debian/copyright
              ${PROJECT_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# What a sysop tries the door with; the scripts that draw it stay in the tree.
install(FILES demo/DORINFO1.DEF demo/QUORIX.ANS demo/QUORIX.AVT demo/QUORIX.ASC ${QUORIX_DEMO_BOOTH}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quorix/demo)
install(DIRECTORY examples/hello-door DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES cmake/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME quorix)

# The kit as a library.
foreach(header ${PORTICORA_PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/porticora/${folder})
endforeach()
install(FILES include/porticora/porticora.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/porticora)
# Porticora::kit is the one target a door links; each folder's library is
# there too, as Porticora::<folder> (porticora_platform_model as
# Porticora::platform_model).
set_target_properties(porticora PROPERTIES EXPORT_NAME kit)
foreach(lib ${PORTICORA_LIBRARIES})
  string(REGEX REPLACE "^porticora_" "" name ${lib})
  set_target_properties(${lib} PROPERTIES EXPORT_NAME ${name})
endforeach()
install(TARGETS porticora ${PORTICORA_LIBRARIES} EXPORT PorticoraTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# A stripped install (`cmake --install --strip`, the package) strips the
# static libraries of their debug information as Debian does; the programs
# lose the sections they do not need to run. A plain install keeps both.
set(QUORIX_STRIPPED)
foreach(lib ${PORTICORA_LIBRARIES})
  list(APPEND QUORIX_STRIPPED "${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${lib}>")
endforeach()
foreach(program quorix porticora-sysop quorix-admin)
  list(APPEND QUORIX_STRIPPED "${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>")
endforeach()
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP AND NOT \"${CMAKE_STRIP}\" STREQUAL \"\")
    foreach(file ${QUORIX_STRIPPED})
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment --remove-section=.note
                              --enable-deterministic-archives \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${file}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")
set(PORTICORA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Porticora)
install(EXPORT PorticoraTargets NAMESPACE Porticora:: DESTINATION ${PORTICORA_CMAKE_DIR})
include(CMakePackageConfigHelpers)
configure_package_config_file(cmake/PorticoraConfig.cmake.in ${PROJECT_BINARY_DIR}/PorticoraConfig.cmake
                              INSTALL_DESTINATION ${PORTICORA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/PorticoraConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/PorticoraConfig.cmake ${PROJECT_BINARY_DIR}/PorticoraConfigVersion.cmake
        DESTINATION ${PORTICORA_CMAKE_DIR})
# The prefix is found from where the file lies, so that an install to any
# prefix (--prefix, DESTDIR, the package) needs no other porticora.pc.
string(REGEX REPLACE "[^/]+" ".." PORTICORA_PC_UP "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
# One line for a door author: every library, each before the ones it needs.
list(TRANSFORM PORTICORA_LIBRARIES PREPEND "-l" OUTPUT_VARIABLE PORTICORA_PC_LIBS)
list(JOIN PORTICORA_PC_LIBS " " PORTICORA_PC_LIBS)
configure_file(cmake/porticora.pc.in ${PROJECT_BINARY_DIR}/porticora.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/porticora.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Debian package: `apt install ./quorix_*.deb`.
set(CPACK_PACKAGE_NAME quorix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QUORIX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "voting-booth door for bulletin-board systems, and the Porticora door kit")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorix lets a BBS's callers vote on questions and see the results.\n\
It runs on Porticora, a door kit whose headers, static libraries,\n\
pkg-config file and CMake package come with it for door authors.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The manual pages name the paths of the prefix configured: a package of a
# tree configured for another prefix would point its readers elsewhere.
set(CPACK_QUORIX_CONFIGURED_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/debian/cpack_check.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
# The door carries its C++ runtime and terminal library; porticora-sysop and
# door authors' programs use the shared terminal library.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libncursesw6, libtinfo6")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libncurses-dev, pkg-config")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
