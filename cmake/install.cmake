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

install(TARGETS quorix porticora-sysop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/quorix.1 man/porticora-sysop.1 man/quorix-admin.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md docs/sysop-guide.md docs/sysop-console.md docs/writing-a-door.md docs/quorix-admin.md docs/seqs.txt
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY demo/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quorix/demo)
install(DIRECTORY examples/hello-door DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The kit as a library.
foreach(header ${PORTICORA_PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/porticora/${folder})
endforeach()
install(FILES include/porticora/porticora.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/porticora)
set_target_properties(porticora PROPERTIES EXPORT_NAME kit)
set_target_properties(porticora_kit PROPERTIES EXPORT_NAME core)
set_target_properties(porticora_platform PROPERTIES EXPORT_NAME platform)
set_target_properties(porticora_platform_model PROPERTIES EXPORT_NAME platform_model)
install(TARGETS porticora porticora_kit porticora_platform porticora_platform_model EXPORT PorticoraTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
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
configure_file(cmake/porticora.pc.in ${PROJECT_BINARY_DIR}/porticora.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/porticora.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Debian package: `apt install ./quorix_*.deb`.
set(CPACK_PACKAGE_NAME quorix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quorix developers <quorix@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "voting-booth door for bulletin-board systems, and the Porticora door kit")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorix lets a BBS's callers vote on questions and see the results. It runs on Porticora, a door kit\n\
whose headers, static library, pkg-config file and CMake package come with it for door authors.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
# The door carries its C++ runtime and terminal library; porticora-sysop and
# door authors' programs use the shared terminal library.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libncursesw6, libtinfo6")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libncurses-dev, pkg-config")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
