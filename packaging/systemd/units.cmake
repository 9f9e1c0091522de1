# The systemd units of the Debian package: the same name for the system unit (as the system user
# kx24udcvt in /var/lib/kx24udcvt) and the user unit (in the user's station folder). Included by
# packaging/CMakeLists.txt before CPack.
set(units ${CMAKE_CURRENT_LIST_DIR})
install(FILES ${units}/kx24udcvt.system.service DESTINATION lib/systemd/system RENAME kx24udcvt.service)
install(FILES ${units}/kx24udcvt.user.service DESTINATION usr/lib/systemd/user RENAME kx24udcvt.service)
list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${units}/postinst ${units}/prerm ${units}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# adduser makes the system user.
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", adduser")
