# Install rules and the .deb: the programs, desktop integration, man pages and completion.
# Paths follow GNUInstallDirs, so a distribution sets CMAKE_INSTALL_PREFIX (and DESTDIR).
include(GNUInstallDirs)

set(vok_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(vok_staged ${CMAKE_BINARY_DIR}/packaging)

# Empty means "follow the prefix", so that a new prefix moves these too.
set(VOK_AUTOSTART_DIR "" CACHE PATH "Where the (disabled) autostart entry goes; empty: by prefix")
set(VOK_ZSH_COMPLETION_DIR "" CACHE PATH "Where the zsh completion goes; empty: by prefix")
if(VOK_AUTOSTART_DIR)
  set(vok_autostart_dir ${VOK_AUTOSTART_DIR})
elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
  # Desktops read autostart entries from /etc/xdg only, also for a /usr/local install.
  set(vok_autostart_dir /etc/xdg/autostart)
else()
  set(vok_autostart_dir ${CMAKE_INSTALL_FULL_SYSCONFDIR}/xdg/autostart)
endif()
if(VOK_ZSH_COMPLETION_DIR)
  set(vok_zsh_dir ${VOK_ZSH_COMPLETION_DIR})
elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  # Debian's zsh reads vendor-completions; share/zsh/site-functions is zsh's own default.
  set(vok_zsh_dir ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
else()
  set(vok_zsh_dir ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
endif()

install(TARGETS vok vok-daemon vok-app RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The unit names the installed daemon, wherever the prefix puts it.
configure_file(${PROJECT_SOURCE_DIR}/src/daemon/vok-daemon.service.in
  ${vok_staged}/vok-daemon.service @ONLY)
install(FILES ${vok_staged}/vok-daemon.service DESTINATION lib/systemd/user)

install(FILES ${PROJECT_SOURCE_DIR}/src/app/radio.vok.VOK.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${vok_packaging}/radio.vok.VOK.autostart.desktop
  DESTINATION ${vok_autostart_dir} RENAME radio.vok.VOK.desktop)
install(FILES ${vok_packaging}/radio.vok.VOK.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon: the SVG is the source, the PNG sizes are rendered from it.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(vok_icon ${vok_packaging}/icons/radio.vok.VOK.svg)
set(vok_pngs)
foreach(size 16 22 24 32 48 64 128 256 512)
  set(png ${vok_staged}/icons/${size}/radio.vok.VOK.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${vok_staged}/icons/${size}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${vok_icon}
    DEPENDS ${vok_icon} VERBATIM)
  list(APPEND vok_pngs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${vok_icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Man pages and the changelog are installed compressed, as Debian policy asks;
# -n keeps the time stamp out so the package is reproducible.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(vok_gzipped)
foreach(page vok vok-daemon vok-app)
  set(gz ${vok_staged}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${vok_staged}/man
    COMMAND ${GZIP_PROGRAM} -9nc ${vok_packaging}/man/${page}.1 > ${gz}
    DEPENDS ${vok_packaging}/man/${page}.1 VERBATIM)
  list(APPEND vok_gzipped ${gz})
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
set(changelog_gz ${vok_staged}/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${GZIP_PROGRAM} -9nc ${vok_packaging}/changelog > ${changelog_gz}
  DEPENDS ${vok_packaging}/changelog VERBATIM)
add_custom_target(vok_install_data ALL DEPENDS ${vok_pngs} ${vok_gzipped} ${changelog_gz})
install(FILES ${changelog_gz} ${vok_packaging}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(FILES ${vok_packaging}/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME vok)

install(FILES ${vok_packaging}/completion/vok.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vok)
install(FILES ${vok_packaging}/completion/_vok DESTINATION ${vok_zsh_dir})

# The .deb: make package, or cpack in a build directory.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vok)
set(CPACK_PACKAGE_VENDOR "The VOK developers")
set(CPACK_PACKAGE_CONTACT "The VOK developers <packages@vok.radio>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "amateur-radio callsign lookup")
set(CPACK_PACKAGE_DESCRIPTION "VOK looks up amateur-radio callsigns in the VOK data service: the
operator's name, country, grid locator and the heading to point the antenna.
Records are kept in a local cache, so a callsign seen once answers at once,
also offline. The package holds the tray application vok-app, the headless
service vok-daemon (a systemd user unit) and the command-line client vok.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# The autostart entry's destination is absolute: stage into DESTDIR, not a relocated prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://vok.radio/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded by Qt at run time, never linked: without a platform plugin vok-app cannot start, and
# without the Wayland one it runs on a Wayland session only through XWayland. hamradio-files
# holds the country file: country and zones from a call's prefix, with no account.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-wayland, hamradio-files")
# Opening callback URLs on desktops without a portal; the global shortcut on Wayland;
# rotctld, which turns the antenna.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, xdg-desktop-portal, libhamlib-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# A file under /etc is the admin's: dpkg keeps their edits across upgrades.
if(vok_autostart_dir MATCHES "^/etc/")
  file(WRITE ${vok_staged}/conffiles "${vok_autostart_dir}/radio.vok.VOK.desktop\n")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${vok_staged}/conffiles)
endif()
include(CPack)
