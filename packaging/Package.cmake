# The Debian package: `cpack -G DEB` in a build tree (scripts/package makes a Release one)
# writes nakazy_VERSION-REVISION_ARCH.deb, lintian-clean. Its dependencies are those
# dpkg-shlibdeps finds for the binaries, plus what they load at run time and it cannot see:
# GT.M (loaded with dlopen, any release: fis-gtm follows Debian's newest) and Qt's Ukrainian
# catalogue. ICU comes with GT.M.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nakazy)
set(CPACK_PACKAGE_VENDOR "nakazy developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "register of administrative orders (Ukrainian)")
# CPack indents these lines and turns an empty one into " ."; lintian wants them short.
set(CPACK_PACKAGE_DESCRIPTION [[
A desktop client for the register of an office's administrative orders, kept
in a GT.M database: the years the register holds, the orders of a year, the
card of one order with its five fields, writing them back with a clear answer
whether the write took, and a sortable picker window. Its texts are Ukrainian.

nakazy-cli reaches the same register from the command line, for administrators
and scripts; nakazy-makeregister makes an empty register. The register's M
routines are compiled on first use into the user's cache, so an upgrade of
GT.M needs no reinstall.

nakazy-server serves one register to the office's workstations over TLS 1.3
with certificates on both sides (made by nakazy-certs), one process per
connection; a workstation whose /etc/nakazy/server.conf names the server uses
it instead of a register of its own. It comes with a hardened systemd unit,
its settings in /etc/nakazy/nakazy-server.conf and a daily online backup of
the register (nakazy-backup.timer); a purge never removes the register.]])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# openssl: nakazy-certs makes and revokes the certificates with it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fis-gtm, openssl, init-system-helpers (>= 1.52)")
if(TARGET nakazy)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", qt6-translations-l10n")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The maintainer scripts (the server's user, the units as debhelper's systemd snippets leave
# them, a purge that keeps the register); the server's settings, a conffile. deb-systemd-helper
# and deb-systemd-invoke are init-system-helpers'.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/prerm ${CMAKE_CURRENT_LIST_DIR}/debian/postrm
    ${CMAKE_CURRENT_LIST_DIR}/debian/conffiles)
set(CPACK_STRIP_FILES ON)
include(CPack)
