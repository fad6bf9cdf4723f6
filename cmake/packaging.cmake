# Installation and the Debian package. `cmake --install` puts the program, the daily history
# downloader, the desktop entry and the icon under the prefix; `cpack -G DEB` in the build
# folder makes virellan_<version>_<arch>.deb from the same rules. Tests, benchmarks and the
# stand-in portal have no install rules and stay out of both.

include(GNUInstallDirs)

set(_virellan_packaging_dir ${CMAKE_CURRENT_LIST_DIR}/../packaging)

install(TARGETS virellan DOWNLOAD_DAILY_OHLCV
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${_virellan_packaging_dir}/virellan.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_virellan_packaging_dir}/virellan.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${_virellan_packaging_dir}/virellan-256.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME virellan.png)
install(FILES ${_virellan_packaging_dir}/virellan-48.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps RENAME virellan.png)
install(DIRECTORY ${_virellan_packaging_dir}/sounds/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/virellan/sounds FILES_MATCHING PATTERN "*.wav")
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME virellan)
set(CPACK_PACKAGE_VENDOR "Kestrovane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Live market scanner and trading workstation for the Pakistan Stock Exchange")
set(CPACK_PACKAGE_DESCRIPTION
  "Reads the whole market from the exchange's public data portal every 30 seconds, scores and\n\
ranks every stock, and keeps an intraday history, 52-week ranges, daily candles and the\n\
trader's own portfolio in local files. Includes DOWNLOAD_DAILY_OHLCV, which writes the\n\
portal's daily OHLCV history to CSV files.")
set(CPACK_PACKAGE_CONTACT "Virellan developers <dev@virellan.invalid>")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the two programs link (Qt 6, libcurl, libxml2, SQLite, the C++
# runtime, Qt Multimedia) are read off the binaries by dpkg-shlibdeps. What it cannot see: a
# font for Qt to draw with, a font with the alert marks (the bell and other symbols), and the
# certificate store libcurl needs to reach the portal over HTTPS.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "fonts-dejavu-core | fonts-liberation2, fonts-symbola | fonts-noto-color-emoji, ca-certificates")

include(CPack)
