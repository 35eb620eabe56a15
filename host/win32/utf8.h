#pragma once
// Text conversion for what the host hands to the engine: the engine and the
// application library work in UTF-8, Windows gives UTF-16.
#include <string>
#include <vector>

namespace tavrel::win32 {

// UTF-16 to UTF-8. Null, empty or ill-formed text (an unpaired surrogate)
// gives "".
std::string WideToUtf8(const wchar_t* text);

// The arguments of a command line without the program itself, each as
// UTF-8; an argument that cannot be converted keeps its place as "".
std::vector<std::string> EntryArgumentsFromCommandLine(const wchar_t* commandLine);

// The process's own arguments (GetCommandLineW).
std::vector<std::string> CollectEntryArguments();

}  // namespace tavrel::win32
