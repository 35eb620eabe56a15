/*
 * Converts the UTF-16 text Windows hands over into the UTF-8 strings the engine takes, and splits
 * a command line into such arguments. Each conversion sizes the buffer with one call, then fills
 * it with a second.
 */
#include "utf8.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>

namespace tavrel::win32 {

std::string WideToUtf8(const wchar_t* text) {
  if (text == nullptr) return {};
  // WC_ERR_INVALID_CHARS: an unpaired surrogate fails instead of turning
  // into U+FFFD, so a broken argument is never passed on as another one.
  const int sizeWithTerminator =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
  // A size of 1 is the terminator alone, that is an empty input; 0 means the conversion failed, as
  // for an unpaired surrogate.
  if (sizeWithTerminator <= 1) return {};
  std::string utf8(static_cast<size_t>(sizeWithTerminator - 1), '\0');
  // Passing the length without the terminator keeps the trailing NUL out of the written bytes.
  const int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(wcslen(text)),
                                          utf8.data(), sizeWithTerminator - 1, nullptr, nullptr);
  if (written <= 0) return {};
  utf8.resize(static_cast<size_t>(written));
  return utf8;
}

std::vector<std::string> EntryArgumentsFromCommandLine(const wchar_t* commandLine) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** split = CommandLineToArgvW(commandLine, &count);
  if (split == nullptr) return arguments;
  // Index 0 is the program itself and is skipped; the array is freed with LocalFree, as
  // CommandLineToArgvW requires.
  for (int i = 1; i < count; ++i) arguments.push_back(WideToUtf8(split[i]));
  LocalFree(split);
  return arguments;
}

std::vector<std::string> CollectEntryArguments() { return EntryArgumentsFromCommandLine(GetCommandLineW()); }

}  // namespace tavrel::win32
