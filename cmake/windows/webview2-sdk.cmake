# The WebView2 SDK the Windows program is built against: Microsoft's Microsoft.Web.WebView2
# package, restored from NuGet by the configure step (cmake/WebView2Sdk.cmake) and taken only when
# its .nupkg has this SHA-512. To move to another version, change both lines together, with the
# hash of the .nupkg the restore brought (sha512sum build-windows/webview2-sdk/packages/...).
set(VELNOR_WEBVIEW2_VERSION 1.0.4314.35)
set(VELNOR_WEBVIEW2_SHA512
    70e6a256a3f7066407327c46a59cc034cdb6b545e0c9cae2b322478c818dcc868cb26f225e3ecac7e71e620f916d8c09b734f4d3da9f7054e872f54b63e7a433)
