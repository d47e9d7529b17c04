# The Debian package of pasteline (native builds): the program and its systemd unit; the
# dependencies come from the libraries it links (dpkg-shlibdeps).
install(TARGETS pasteline RUNTIME DESTINATION bin)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/pasteline.service DESTINATION lib/systemd/system)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pasteline)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "encodes and decodes machinedata texts, and the website that receives them")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "pasteline reads the text that the machinedata program shows for pasting into a web page\n"
    "back into the machine's facts. 'pasteline serve' is the website that receives such texts,\n"
    "with a JSON API, a store of what was received and the vendor's views.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "machinedata developers <machinedata@localhost>")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS systemd)
include(CPack)
