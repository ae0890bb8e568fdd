// Holds a file open as another program would (a reader, a virus scanner):
// `hold FILE SHARING MILLISECONDS SIGNAL` opens FILE for reading, sharing
// it as SHARING's letters say (r read, w write, d delete), creates the file
// SIGNAL once it holds it, and closes it after MILLISECONDS.
// Exits 0, or 1 when FILE could not be opened.
#include <windows.h>

#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) return 2;
  std::wstring letters = argv[2];
  DWORD sharing = 0;
  if (letters.find(L'r') != std::wstring::npos) sharing |= FILE_SHARE_READ;
  if (letters.find(L'w') != std::wstring::npos) sharing |= FILE_SHARE_WRITE;
  if (letters.find(L'd') != std::wstring::npos) sharing |= FILE_SHARE_DELETE;
  HANDLE file = ::CreateFileW(argv[1], GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  HANDLE signal =
      ::CreateFileW(argv[4], GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (signal != INVALID_HANDLE_VALUE) ::CloseHandle(signal);
  ::Sleep(static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)));
  ::CloseHandle(file);
  return 0;
}
