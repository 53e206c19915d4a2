# The Debian package: `cpack -G DEB` in the build directory (or `cmake --build <dir> --target package`).
# It holds what `cmake --install` puts under /usr: the program, its desktop entry, AppStream
# metadata and icons. Dependencies are computed from the binary by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velnor)
set(CPACK_PACKAGE_VENDOR "Velnor")
set(CPACK_PACKAGE_CONTACT "Velnor <desktop@velnor.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Mind-map task manager for the desktop")
set(CPACK_PACKAGE_DESCRIPTION "Velnor organises tasks as mind maps. This desktop program opens the
Velnor web application in its own window, shows its reminders as desktop
notifications and signs you in with Google through your web browser.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${VELNOR_SERVICE_ORIGIN}")
# Windows has an installer of its own, with the same names (cmake/PackageWindows.cmake).
if(WIN32)
  include(PackageWindows)
  return()
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Spelling in the program's two languages: WebKitGTK checks it through Enchant, which reads
# Hunspell's dictionaries.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "hunspell-es, hunspell-en-us")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/package")
include(CPack)
