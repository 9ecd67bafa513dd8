/*
 * Works out where the program's files live: the home and temporary folders, each with a trailing
 * '/', and the help page beside the program or under its installed share folder. It also converts
 * a folder name to and from the UTF-8 text a settings file stores, and wraps open and unlink for
 * file checks and deletion.
 */
#include "platform/Files.h"

#include <glib.h>

#include <cstdlib>
#include <string>

CString GetHomeFolder() {
    // HOME first, as the shell and every desktop program honour it; then the account's.
    const char* home = getenv("HOME");
    // A HOME that is unset, empty or not an absolute path is passed over in favour of GLib's home
    // folder.
    std::string folder = home && *home == '/' ? home : g_get_home_dir();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return CString(folder);
}

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

DWORD GetTempPath(DWORD size, LPSTR buffer) {
    std::string folder = g_get_tmp_dir();
    if (folder.empty() || folder.back() != '/') folder += '/';
    // Copies only when the folder plus its terminator fits in size. The return is always the
    // length without the terminator, so a size of 0 asks for the length alone.
    if (buffer && size > folder.size()) memcpy(buffer, folder.c_str(), folder.size() + 1);
    return static_cast<DWORD>(folder.size());
}

BOOL CanOpenForReading(LPCSTR path) {
    if (!path || !*path) return FALSE;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return FALSE;
    close(fd);
    return TRUE;
}

BOOL DeleteFile(LPCSTR path) { return path && unlink(path) == 0; }

CString HelpPagePath(const CString& programFolder, const CString& programName, LPCSTR page) {
    CString beside = programFolder + "help/" + page;
    CString installed = programFolder + "../share/" + programName + "/help/" + page;
    // The installed path is chosen only when it exists and the copy beside the program does not.
    if (!g_file_test(beside, G_FILE_TEST_EXISTS) && g_file_test(installed, G_FILE_TEST_EXISTS)) return installed;
    return beside;
}

std::string FolderForSettings(const std::string& folder) {
    // Names that are valid UTF-8 are stored as they are. Others become a file URI, or an empty
    // string when the conversion fails.
    if (g_utf8_validate_len(folder.data(), folder.size(), nullptr)) return folder;
    gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
    std::string stored = uri ? uri : "";
    g_free(uri);
    return stored;
}

std::string FolderFromSettings(const std::string& stored) {
    if (stored.rfind("file://", 0) != 0) return stored;
    gchar* name = g_filename_from_uri(stored.c_str(), nullptr, nullptr);
    if (!name) return stored;
    // The URI drops a folder's trailing '/'; the program's folders keep it.
    std::string folder = name;
    g_free(name);
    // The '/' is added only when the stored URI ends with one and the decoded name does not.
    if (stored.back() == '/' && (folder.empty() || folder.back() != '/')) folder += '/';
    return folder;
}
