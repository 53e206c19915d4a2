/* For the program's test: a file in the place of the WebView2 Runtime's EmbeddedBrowserWebView.dll
   that carries the runtime's version (fake_webview2_runtime.rc.in) and nothing else, as a damaged
   or outdated installation would. The loader reads the version from it; the engine is not there. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}
