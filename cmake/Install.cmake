# Installation and the Debian package.
#
# Both programs, the SDK library and the bridge's certificates share one folder, the
# bridge's fixed working directory; the programs find the library beside them. Desktop
# entries and icons go under the prefix, the bridge's autostart entry under /etc/xdg.
include(GNUInstallDirs)

set(FOLIUM_APP_DIR "/opt/apps/com.nimbal/foliumsdk/bin"
    CACHE PATH "Folder of the programs, the SDK library and the bridge's certificates")
set(FOLIUM_AUTOSTART_DIR "/etc/xdg/autostart" CACHE PATH "Folder of the bridge's autostart entry")
set(FOLIUM_UDEV_RULES_DIR "/usr/lib/udev/rules.d" CACHE PATH "Folder of the udev rule for the cameras' buttons")

set(FOLIUM_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(FOLIUM_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)

# The installed programs; the drop-in test (tests/Lensel/dropin) checks each of them.
set(FOLIUM_INSTALLED_PROGRAMS LenselDemo OptikaServer folium-pdf folium-pagedetect folium-still)
set_target_properties(${FOLIUM_INSTALLED_PROGRAMS} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS ${FOLIUM_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${FOLIUM_APP_DIR})
install(TARGETS Lensel LIBRARY DESTINATION ${FOLIUM_APP_DIR})
# The PDF export, loaded by the capture window at its first export (pdfexport/exportmodule.h).
install(TARGETS foliumpdfexport LIBRARY DESTINATION ${FOLIUM_APP_DIR})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/scripts/make-certs ${FOLIUM_PACKAGING_DIR}/folium-setup-certs
                 ${FOLIUM_PACKAGING_DIR}/folium-bridge DESTINATION ${FOLIUM_APP_DIR})

foreach(entry folium-lenseldemo folium-optikaserver folium-optikaserver-autostart)
    configure_file(${FOLIUM_PACKAGING_DIR}/${entry}.desktop.in ${FOLIUM_PACKAGING_OUT}/${entry}.desktop @ONLY)
endforeach()
install(FILES ${FOLIUM_PACKAGING_OUT}/folium-lenseldemo.desktop ${FOLIUM_PACKAGING_OUT}/folium-optikaserver.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${FOLIUM_PACKAGING_OUT}/folium-optikaserver-autostart.desktop DESTINATION ${FOLIUM_AUTOSTART_DIR}
        RENAME folium-optikaserver.desktop)
install(FILES ${FOLIUM_PACKAGING_DIR}/70-folium-cameras.rules DESTINATION ${FOLIUM_UDEV_RULES_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/LenselDemo/img/scannerIcon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME folium-lenseldemo.svg)
install(FILES ${CMAKE_SOURCE_DIR}/LenselDemo/img/Vserver.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME folium-optikaserver.svg)

# A plain install onto this machine makes the certificates when they are missing. A
# staged install (DESTDIR, or CPack's own staging) leaves that to the package's postinst,
# so that every installation gets keys of its own.
install(CODE "
if(\"\$ENV{DESTDIR}\" STREQUAL \"\" AND NOT CMAKE_INSTALL_PREFIX MATCHES \"/_CPack_Packages/\")
    execute_process(COMMAND \"${FOLIUM_APP_DIR}/folium-setup-certs\" \"${FOLIUM_APP_DIR}\" RESULT_VARIABLE folium_certs)
    if(NOT folium_certs EQUAL 0)
        message(WARNING \"The bridge's certificates were not made in ${FOLIUM_APP_DIR}\")
    endif()
endif()")

# The Debian package: `cpack` in the build tree gives folium_<version>_<arch>.deb.
foreach(script postinst postrm conffiles)
    configure_file(${FOLIUM_PACKAGING_DIR}/debian/${script}.in ${FOLIUM_PACKAGING_OUT}/debian/${script} @ONLY)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME folium)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Folium")
set(CPACK_PACKAGE_CONTACT "Folium developers <folium@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Document camera capture program and local WebSocket bridge")
set(CPACK_PACKAGE_DESCRIPTION
    "LenselDemo shows the live picture of a USB document camera and writes stills as JPEG, BMP,
TIFF or PNG. OptikaServer lets web pages on the same computer open the capture window over
WebSocket and receive the captured images. Each installation makes its own local certificate
authority and certificates for the bridge's TLS listeners.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Fonts, image plugins and the SVG module are loaded at run time; openssl and passwd
# serve the postinst (certificates, the key group).
# The text recognition's language data: without it a searchable PDF has no text. Qt's own
# translations: its dialogs in Chinese.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-noto-cjk, openssl, passwd, qt5-image-formats-plugins, libqt5svg5, qttranslations5-l10n, tesseract-ocr-chi-sim, tesseract-ocr-eng")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${FOLIUM_PACKAGING_OUT}/debian/postinst ${FOLIUM_PACKAGING_OUT}/debian/postrm
                                       ${FOLIUM_PACKAGING_OUT}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
