# The Debian package of pasteline (native builds): the program and its systemd unit; the
# dependencies come from the libraries it links (dpkg-shlibdeps).
install(TARGETS pasteline RUNTIME DESTINATION bin)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/pasteline.service DESTINATION lib/systemd/system)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION share/doc/pasteline)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides DESTINATION share/lintian/overrides
        RENAME pasteline)
# A native package's changelog, compressed as Debian keeps it.
set(PACKAGE_CHANGELOG ${CMAKE_BINARY_DIR}/package-doc/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package-doc)
# gzip -n: no name or time in the header, so that the package builds the same each time.
execute_process(COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/changelog OUTPUT_FILE ${PACKAGE_CHANGELOG}
                COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${PACKAGE_CHANGELOG} DESTINATION share/doc/pasteline)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pasteline)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "encodes and decodes machinedata texts, and the website that receives them")
# One string with its own line breaks: separate arguments would become a CMake list, joined
# with ";". Lines of at most 80 characters.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "pasteline reads the text that the machinedata program shows for pasting into a\n\
web page back into the machine's facts. 'pasteline serve' is the website that\n\
receives such texts, with a JSON API, a store of what was received and the\n\
vendor's views.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "machinedata developers <machinedata@localhost>")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS systemd)
include(CPack)
