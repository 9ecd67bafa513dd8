#pragma once
// Files and folders.
// Imitates: the places the program's defaults point at. The default folder of a Windows
// program ("c:\") is the user's home folder here, written with its trailing '/'.
// Ours: where the program's help page lies.

#include "platform/CString.h"

#include <string>

// A folder as a settings file keeps it: its name as it is when it is UTF-8, else its file
// URI (a settings file holds only UTF-8); and back, a folder written either way.
std::string FolderForSettings(const std::string& folder);
std::string FolderFromSettings(const std::string& stored);

// The user's home folder with a trailing '/'.
CString GetHomeFolder();

// The folder for temporary files, with a trailing '/'; its length.
DWORD GetTempPath(DWORD size, LPSTR buffer);
// True when the file can be opened for reading.
BOOL CanOpenForReading(LPCSTR path);
BOOL DeleteFile(LPCSTR path);

// The program's HTML help page `page` for the program in `programFolder` (with its trailing
// '/') named `programName`: help/<page> beside the program, else in the data folder it was
// installed with (<prefix>/share/<programName>/help/<page> for <prefix>/bin/); the one
// beside the program when neither exists.
CString HelpPagePath(const CString& programFolder, const CString& programName, LPCSTR page);
