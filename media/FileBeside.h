#pragma once
// The one way this program puts a file it writes in place: written under a hidden name
// beside the target, then given the target's name in one step, so that nobody ever sees a
// half-written file under the name the user chose.

#include <cstddef>
#include <string>

namespace media {

// A hidden file beside `target` (".NAME.XXXXXX", readable as the user's other new files
// are) that becomes the target, and is removed if it never does, unless the caller keeps
// it. A name within a few bytes of the file system's limits is shortened for the hidden
// file, so that every name the file system takes can be written.
// Any thread, one at a time.
class FileBeside {
public:
    explicit FileBeside(const std::string& target);
    // Removes the hidden file unless it was placed or kept.
    ~FileBeside();
    FileBeside(const FileBeside&) = delete;
    FileBeside& operator=(const FileBeside&) = delete;

    // The open descriptor, or -1 with `Error()` telling why it could not be made.
    int fd() const { return m_fd; }
    int Error() const { return m_error; }
    // The hidden file's path, and the name it is to take.
    const std::string& Path() const { return m_path; }
    const std::string& Target() const { return m_target; }
    // Closes the descriptor; 0 or an errno value.
    int Close();
    // Gives the file the target's name; without `overwrite` an existing target is kept and
    // EEXIST returned. Where the file system refuses a rename that must not replace (NFS,
    // many FUSE mounts), a hard link and the removal of the hidden name do the same. 0 or
    // an errno value; a failure leaves the hidden file as it is.
    int Place(bool overwrite);
    bool Placed() const { return m_placed; }
    // The file holds finished work that could not take its name: it stays under its hidden
    // name, which the caller tells the user.
    void Keep() { m_kept = true; }

private:
    int PlaceWithoutReplacing();

    std::string m_target;
    std::string m_path;
    int m_fd = -1;
    int m_error = 0;
    bool m_placed = false;
    bool m_kept = false;
    bool m_hiddenLinkLeft = false;  // placed by a link whose hidden name could not be removed
};

// Writes all `size` bytes, going on after short writes and interruptions; false with
// `*error` (an errno value; ENOSPC when the disk took nothing) when it could not.
// `*written` (when given) gets how many bytes did reach the file.
bool WriteAll(int fd, const void* data, size_t size, int* error, size_t* written = nullptr);

// A new file for reading and writing in `folder` ("": the current one) that has no name in
// it, so that the system removes it whatever ends the program: O_TMPFILE, or where the
// file system lacks it a file unlinked as soon as it is made. -1 with `*error` (an errno
// value) when it cannot be made.
int OpenNamelessFile(const std::string& folder, int* error);

// The longest name the file system takes in `folder`.
size_t NameMax(const std::string& folder);

}  // namespace media
