#include "media/FileBeside.h"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "platform/Utf8.h"

namespace media {

int OpenNamelessFile(const std::string& folder, int* error) {
    const std::string place = folder.empty() ? std::string(".") : folder;
    int fd = open(place.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string path = place + "/.sonovert-temporary.XXXXXX";
        fd = mkostemp(path.data(), O_CLOEXEC);
        if (fd >= 0) unlink(path.c_str());
    }
    if (fd < 0 && error) *error = errno;
    return fd;
}

bool WriteAll(int fd, const void* data, size_t size, int* error, size_t* written) {
    *error = 0;
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += size_t(n);
    }
    if (written) *written = done;
    return done == size;
}

size_t NameMax(const std::string& folder) {
    long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? size_t(limit) : NAME_MAX;
}

FileBeside::FileBeside(const std::string& target) : m_target(target) {
    gchar* folderText = g_path_get_dirname(target.c_str());
    gchar* nameText = g_path_get_basename(target.c_str());
    const std::string folder = folderText, name = nameText;
    g_free(folderText);
    g_free(nameText);
    constexpr size_t kAdded = 8;      // the leading dot and ".XXXXXX"
    size_t used = folder.size() + 1;  // the folder and its '/'
    size_t room = std::min(NameMax(folder), used < PATH_MAX - 1 ? PATH_MAX - 1 - used : 0);
    size_t keep = room > kAdded ? Utf8PrefixLength(name, room - kAdded) : 0;
    std::string pattern = folder + "/." + name.substr(0, keep) + ".XXXXXX";
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    // Made with the user's umask applied, as the user's other new files are.
    m_fd = g_mkstemp_full(text.data(), O_RDWR | O_CLOEXEC, 0666);
    if (m_fd < 0) m_error = errno;
    m_path = text.data();
}

FileBeside::~FileBeside() {
    if (m_fd >= 0) close(m_fd);
    if (m_error != 0) return;
    if ((!m_placed && !m_kept) || m_hiddenLinkLeft) unlink(m_path.c_str());
}

int FileBeside::Close() {
    if (m_fd < 0) return 0;
    int result = close(m_fd) == 0 ? 0 : errno;
    m_fd = -1;
    return result;
}

int FileBeside::Place(bool overwrite) {
    if (m_placed) return 0;
    int result = overwrite ? (rename(m_path.c_str(), m_target.c_str()) == 0 ? 0 : errno) : PlaceWithoutReplacing();
    if (result == 0) m_placed = true;
    return result;
}

int FileBeside::PlaceWithoutReplacing() {
    if (renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, m_target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int refused = errno;
    // NFS and many FUSE mounts do not know the flag (EINVAL); an old kernel does not know
    // the call. A hard link fails just as the flag would when the target exists.
    if (refused != EINVAL && refused != ENOSYS && refused != EOPNOTSUPP) return refused;
    if (link(m_path.c_str(), m_target.c_str()) == 0) {
        if (unlink(m_path.c_str()) != 0) m_hiddenLinkLeft = true;
        return 0;
    }
    int linkRefused = errno;
    if (linkRefused != EPERM && linkRefused != EOPNOTSUPP && linkRefused != ENOSYS && linkRefused != EMLINK) return linkRefused;
    // A file system without hard links either: look, then rename. Another program that
    // makes the target between the two would lose its file; nothing closer is possible.
    struct stat info {};
    if (lstat(m_target.c_str(), &info) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return rename(m_path.c_str(), m_target.c_str()) == 0 ? 0 : errno;
}

}  // namespace media
