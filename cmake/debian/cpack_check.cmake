# Read by cpack before it packs: the Debian package installs in /usr, so the
# tree must have been configured for /usr.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_QUORIX_CONFIGURED_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "The Debian package installs in /usr, but this build is configured for "
                      "${CPACK_QUORIX_CONFIGURED_PREFIX}: configure it with -DCMAKE_INSTALL_PREFIX=/usr")
endif()
