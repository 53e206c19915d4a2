# The Windows installer: `cmake --build <dir> --target installer` writes
# Velnor-<version>-win64-setup.exe into the build directory. NSIS's makensis (Debian's nsis package,
# a Linux program) compiles cmake/windows/installer.nsi.in around the program, stripped as the
# Debian package strips it. The installer needs no administrator: it installs for the current user.
# The vendor and home page are the Debian package's (cmake/Package.cmake includes this file).

# Without the program (VELNOR_BACKEND none) there is nothing to install.
if(NOT TARGET velnor)
  return()
endif()

set(VELNOR_SETUP_NAME "Velnor-${PROJECT_VERSION}-win64-setup.exe")
set(VELNOR_SETUP "${PROJECT_BINARY_DIR}/${VELNOR_SETUP_NAME}")
set(stage "${PROJECT_BINARY_DIR}/installer")
set(VELNOR_STAGED_PROGRAM "${stage}/velnor.exe")
# The SDK's loader and its licence go beside the program as they are (the DLL is Microsoft's
# signed file: it is not stripped).
set(VELNOR_STAGED_LOADER "${VELNOR_WEBVIEW2_LOADER_DLL}")
set(VELNOR_STAGED_LOADER_LICENSE "${VELNOR_WEBVIEW2_LICENSE}")
set(VELNOR_ICON "${PROJECT_SOURCE_DIR}/icons/icon.ico")
# The program's identifier (src/config/app_config.cpp), which it gives Windows as its
# AppUserModelID; the installer's shortcut carries the same.
set(VELNOR_APP_USER_MODEL_ID "com.velnor.app")
configure_file("${CMAKE_CURRENT_LIST_DIR}/windows/installer.nsi.in" "${stage}/installer.nsi" @ONLY)

find_program(VELNOR_MAKENSIS makensis)
if(VELNOR_MAKENSIS)
  # -WX: a warning (an unused define, a version key left out) fails the build rather than
  # shipping; -V2 keeps makensis to warnings and errors.
  add_custom_command(
    OUTPUT "${VELNOR_SETUP}"
    COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:velnor>" "${VELNOR_STAGED_PROGRAM}"
    COMMAND "${CMAKE_STRIP}" "${VELNOR_STAGED_PROGRAM}"
    COMMAND "${VELNOR_MAKENSIS}" -V2 -WX -NOCD "${stage}/installer.nsi"
    DEPENDS velnor "${stage}/installer.nsi" "${VELNOR_ICON}" "${VELNOR_STAGED_LOADER}" "${VELNOR_STAGED_LOADER_LICENSE}"
    BYPRODUCTS "${VELNOR_STAGED_PROGRAM}"
    COMMENT "Building the Windows installer ${VELNOR_SETUP_NAME}"
    VERBATIM)
  add_custom_target(installer DEPENDS "${VELNOR_SETUP}")
else()
  add_custom_target(installer
    COMMAND "${CMAKE_COMMAND}" -E echo
            "makensis not found: the Windows installer needs NSIS (Debian's nsis package)"
    COMMAND "${CMAKE_COMMAND}" -E false
    VERBATIM)
endif()
