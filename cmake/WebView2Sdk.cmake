# The WebView2 SDK for the Windows build: Microsoft's Microsoft.Web.WebView2 NuGet package, the way
# every Windows program gets it. The configure step restores the version cmake/windows/webview2-sdk.cmake
# pins with the machine's own NuGet client (`dotnet restore`, whose configuration knows the
# registry), into the build folder, takes the package only if its .nupkg has the pinned SHA-512,
# and unpacks from that verified file what the build uses: the headers, the x64 loader DLL and
# the package's licence. -DVELNOR_WEBVIEW2_SDK=<folder> takes an unpacked package instead.
#
# It gives:
#   velnor_webview2_sdk         an interface library: the SDK's headers, and for MinGW-w64 what
#                               they lack there (below)
#   VELNOR_WEBVIEW2_LOADER_DLL  WebView2Loader.dll, which goes beside the program
#   VELNOR_WEBVIEW2_LICENSE     the package's licence, which goes with it
#   VELNOR_WEBVIEW2_HEADER      the SDK's WebView2.h
include(${CMAKE_CURRENT_LIST_DIR}/windows/webview2-sdk.cmake)

set(VELNOR_WEBVIEW2_SDK "" CACHE PATH
    "an unpacked Microsoft.Web.WebView2 package to build against (empty: the pinned one, restored from NuGet)")

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(VELNOR_WEBVIEW2_ARCH x64)
else()
  set(VELNOR_WEBVIEW2_ARCH x86)
endif()

# Restores the pinned package into build-windows/webview2-sdk/ and sets `out` to its unpacked
# folder. Quiet once it is there with the pinned hash.
function(velnor_restore_webview2_sdk out)
  set(root "${CMAKE_BINARY_DIR}/webview2-sdk")
  set(unpacked "${root}/${VELNOR_WEBVIEW2_VERSION}")
  set(${out} "${unpacked}" PARENT_SCOPE)
  if(EXISTS "${unpacked}/verified.sha512")
    file(READ "${unpacked}/verified.sha512" verified)
    if(verified STREQUAL VELNOR_WEBVIEW2_SHA512)
      return()
    endif()
  endif()

  find_program(VELNOR_DOTNET dotnet)
  if(NOT VELNOR_DOTNET)
    message(FATAL_ERROR
      "The Windows build needs the WebView2 SDK (the Microsoft.Web.WebView2 NuGet package ${VELNOR_WEBVIEW2_VERSION}), "
      "which it restores with NuGet's client, and no `dotnet` is on PATH. Install the .NET SDK (it brings `dotnet`), "
      "or configure with -DVELNOR_WEBVIEW2_SDK=<an unpacked Microsoft.Web.WebView2 package>.")
  endif()

  # A project that only downloads the package: no target framework needs it, and nothing is
  # built. Its target framework is whichever the installed SDK brings.
  file(MAKE_DIRECTORY "${root}/restore")
  file(CONFIGURE OUTPUT "${root}/restore/webview2-sdk.csproj" @ONLY CONTENT [[<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>net$(BundledNETCoreAppTargetFrameworkVersion)</TargetFramework>
    <EnableDefaultItems>false</EnableDefaultItems>
  </PropertyGroup>
  <ItemGroup>
    <PackageDownload Include="Microsoft.Web.WebView2" Version="[@VELNOR_WEBVIEW2_VERSION@]" />
  </ItemGroup>
</Project>
]])
  message(STATUS "Restoring Microsoft.Web.WebView2 ${VELNOR_WEBVIEW2_VERSION} with ${VELNOR_DOTNET}")
  # The client's first-run notices and telemetry stay off; the packages and NuGet's download
  # cache stay inside the build folder.
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
            "NUGET_HTTP_CACHE_PATH=${root}/http-cache"
            "${VELNOR_DOTNET}" restore "${root}/restore/webview2-sdk.csproj" --packages "${root}/packages"
    RESULT_VARIABLE failed
    OUTPUT_VARIABLE said
    ERROR_VARIABLE said)
  set(nupkg "${root}/packages/microsoft.web.webview2/${VELNOR_WEBVIEW2_VERSION}/microsoft.web.webview2.${VELNOR_WEBVIEW2_VERSION}.nupkg")
  if(failed OR NOT EXISTS "${nupkg}")
    message(FATAL_ERROR "`dotnet restore` could not bring Microsoft.Web.WebView2 ${VELNOR_WEBVIEW2_VERSION}:\n${said}")
  endif()

  file(SHA512 "${nupkg}" got)
  if(NOT got STREQUAL VELNOR_WEBVIEW2_SHA512)
    message(FATAL_ERROR
      "The Microsoft.Web.WebView2 ${VELNOR_WEBVIEW2_VERSION} package NuGet gave (${nupkg}) has the SHA-512\n  ${got}\n"
      "not the one cmake/windows/webview2-sdk.cmake pins:\n  ${VELNOR_WEBVIEW2_SHA512}\n"
      "It is not the package this program is built against; nothing of it is used.")
  endif()
  file(REMOVE_RECURSE "${unpacked}")
  file(ARCHIVE_EXTRACT INPUT "${nupkg}" DESTINATION "${unpacked}"
       PATTERNS "build/native/include/*" "build/native/${VELNOR_WEBVIEW2_ARCH}/WebView2Loader.dll" LICENSE.txt)
  file(WRITE "${unpacked}/verified.sha512" "${VELNOR_WEBVIEW2_SHA512}")
  message(STATUS "Microsoft.Web.WebView2 ${VELNOR_WEBVIEW2_VERSION}: SHA-512 as pinned, unpacked in ${unpacked}")
endfunction()

# MinGW-w64's GCC reads no interface identifier from the SDK's header (its interface macro expands
# to a plain struct there), so `__uuidof` knows none of them: each interface's identifier, written
# in the header as a string before the interface's name, becomes a __CRT_UUID_DECL line. The
# strings themselves, as NAME=IDENTIFIER, go to the global property VELNOR_WEBVIEW2_IIDS, for a
# test to read them with Windows' own parser.
function(velnor_webview2_uuids header out)
  file(STRINGS "${header}" lines REGEX "^    ([A-Z_]+\\(\"[0-9a-fA-F-]+\"\\)|[A-Za-z0-9_]+ : public [A-Za-z0-9_]+)\r?$")
  set(decls "")
  set(texts "")
  set(guid "")
  foreach(line IN LISTS lines)
    if(line MATCHES "\\(\"([0-9a-fA-F-]+)\"\\)")
      set(text "${CMAKE_MATCH_1}")
      # 8-4-4-4-12 hex digits: a 32-bit field, two 16-bit ones, then eight bytes.
      string(REPLACE "-" ";" parts "${CMAKE_MATCH_1}")
      list(GET parts 0 l)
      list(GET parts 1 w1)
      list(GET parts 2 w2)
      list(GET parts 3 b1)
      list(GET parts 4 b2)
      string(REGEX REPLACE "(..)" ", 0x\\1" bytes "${b1}${b2}")
      set(guid "0x${l}, 0x${w1}, 0x${w2}${bytes}")
    elseif(guid AND line MATCHES "^    ([A-Za-z0-9_]+) : public")
      string(APPEND decls "__CRT_UUID_DECL(${CMAKE_MATCH_1}, ${guid})\n")
      list(APPEND texts "${CMAKE_MATCH_1}=${text}")
      set(guid "")
    else()
      set(guid "")
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY VELNOR_WEBVIEW2_IIDS "${texts}")
  if(NOT decls MATCHES "__CRT_UUID_DECL\\(ICoreWebView2, ")
    message(FATAL_ERROR "${header} declares no ICoreWebView2 with its identifier: is it the WebView2 SDK's WebView2.h?")
  endif()
  file(CONFIGURE OUTPUT "${out}" @ONLY CONTENT [[// Generated by cmake/WebView2Sdk.cmake from @header@.
// The SDK's header with the identifiers of its interfaces, for compilers that cannot read them
// from the header itself.
#pragma once
#include <windows.h>

#include <objbase.h>

#include <WebView2.h>

#if defined(__MINGW32__)
@decls@#endif
]])
endfunction()

if(VELNOR_WEBVIEW2_SDK)
  set(sdk "${VELNOR_WEBVIEW2_SDK}")
else()
  velnor_restore_webview2_sdk(sdk)
endif()
set(VELNOR_WEBVIEW2_HEADER "${sdk}/build/native/include/WebView2.h")
set(VELNOR_WEBVIEW2_LOADER_DLL "${sdk}/build/native/${VELNOR_WEBVIEW2_ARCH}/WebView2Loader.dll")
set(VELNOR_WEBVIEW2_LICENSE "${sdk}/LICENSE.txt")
foreach(file IN ITEMS "${VELNOR_WEBVIEW2_HEADER}" "${VELNOR_WEBVIEW2_LOADER_DLL}" "${VELNOR_WEBVIEW2_LICENSE}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "The WebView2 SDK in ${sdk} has no ${file}: is it an unpacked Microsoft.Web.WebView2 package?")
  endif()
endforeach()
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VELNOR_WEBVIEW2_HEADER}")

set(generated "${CMAKE_BINARY_DIR}/webview2-sdk/include")
velnor_webview2_uuids("${VELNOR_WEBVIEW2_HEADER}" "${generated}/webview2_sdk.h")
# The header includes "EventToken.h", which MinGW-w64 ships as eventtoken.h: on a file system that
# tells the two apart, a one-line header of that name stands between them.
if(MINGW)
  file(CONFIGURE OUTPUT "${generated}/EventToken.h" CONTENT "#include <eventtoken.h>\n")
endif()
add_library(velnor_webview2_sdk INTERFACE)
target_include_directories(velnor_webview2_sdk SYSTEM INTERFACE "${generated}" "${sdk}/build/native/include")
target_link_libraries(velnor_webview2_sdk INTERFACE ole32)
