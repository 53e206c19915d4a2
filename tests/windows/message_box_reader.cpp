// For the program's test: a Windows program that reads the message box another program of the
// same Wine session shows (a dialog titled "Velnor"), since the box's text is drawn by Windows
// (here Wine) and only its own controls can tell it. "wait" prints its text and its owner's title
// once it is shown; "close" presses its button. "window" prints the words of the program's main
// window (without the WebView2 Runtime: its heading, text and button), one control a line.
//   message_box_reader wait SECONDS | close | window
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr const wchar_t* DIALOG_CLASS = L"#32770";

std::wstring text_of(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring class_of(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

BOOL CALLBACK find_box(HWND window, LPARAM found) {
  if (!IsWindowVisible(window) || class_of(window) != DIALOG_CLASS || text_of(window) != L"Velnor") return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

HWND box() {
  HWND found = nullptr;
  EnumWindows(find_box, reinterpret_cast<LPARAM>(&found));
  return found;
}

struct Parts {
  std::wstring text;
  HWND button = nullptr;
};

BOOL CALLBACK read_part(HWND child, LPARAM out) {
  auto* parts = reinterpret_cast<Parts*>(out);
  const std::wstring kind = class_of(child);
  if (_wcsicmp(kind.c_str(), L"Static") == 0 && GetWindowTextLengthW(child) > 0) parts->text = text_of(child);
  if (_wcsicmp(kind.c_str(), L"Button") == 0 && !parts->button) parts->button = child;
  return TRUE;
}

void print(const std::wstring& text) {
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  std::fwrite(out.data(), 1, out.size(), stdout);
}

BOOL CALLBACK print_control(HWND child, LPARAM) {
  print(class_of(child) + L": " + text_of(child) + L"\n");
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"wait" && argc == 3) {
    const ULONGLONG deadline = GetTickCount64() + 1000ULL * static_cast<ULONGLONG>(_wtoi(argv[2]));
    HWND found = nullptr;
    while (!(found = box()) && GetTickCount64() < deadline) Sleep(100);
    if (!found) return 1;
    Parts parts;
    EnumChildWindows(found, read_part, reinterpret_cast<LPARAM>(&parts));
    HWND owner = GetWindow(found, GW_OWNER);
    print(L"text: " + parts.text + L"\nowner: " + (owner ? text_of(owner) : std::wstring(L"none")) + L"\n");
    return 0;
  }
  if (mode == L"close" && argc == 2) {
    HWND found = box();
    if (!found) return 1;
    Parts parts;
    EnumChildWindows(found, read_part, reinterpret_cast<LPARAM>(&parts));
    if (!parts.button) return 1;
    PostMessageW(found, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(parts.button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(parts.button));
    return 0;
  }
  if (mode == L"window" && argc == 2) {
    HWND window = FindWindowW(L"Velnor.Window", nullptr);
    if (!window) return 1;
    EnumChildWindows(window, print_control, 0);
    return 0;
  }
  std::fputs("usage: message_box_reader wait SECONDS | close | window\n", stderr);
  return 2;
}
