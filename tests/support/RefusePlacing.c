/* A stand-in for file systems that refuse what putting a finished file in place needs,
   loaded with LD_PRELOAD into the program under test: NFS and many FUSE mounts refuse a
   rename that must not replace (EINVAL), some have no hard links (EPERM), and a server can
   refuse a rename outright. The test machine has none of these mounts that a test could
   make, so this fake refuses the calls named in SONOVERT_TEST_REFUSE ("renameat2", "link",
   "rename", comma-separated), and only for targets ending in ".wav" or ".flac". */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int Refused(const char* call, const char* target) {
    const char* list = getenv("SONOVERT_TEST_REFUSE");
    if (!list || !target) return 0;
    size_t length = strlen(target);
    int ours = (length > 4 && strcmp(target + length - 4, ".wav") == 0) || (length > 5 && strcmp(target + length - 5, ".flac") == 0);
    if (!ours) return 0;
    size_t name = strlen(call);
    for (const char* at = list; (at = strstr(at, call)) != NULL; at += name)
        if ((at == list || at[-1] == ',') && (at[name] == ',' || at[name] == '\0')) return 1;
    return 0;
}

int renameat2(int oldDir, const char* oldPath, int newDir, const char* newPath, unsigned int flags) {
    if ((flags & RENAME_NOREPLACE) && Refused("renameat2", newPath)) {
        errno = EINVAL;
        return -1;
    }
    int (*real)(int, const char*, int, const char*, unsigned int) =
        (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
    return real(oldDir, oldPath, newDir, newPath, flags);
}

int link(const char* oldPath, const char* newPath) {
    if (Refused("link", newPath)) {
        errno = EPERM;
        return -1;
    }
    int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "link");
    return real(oldPath, newPath);
}

int rename(const char* oldPath, const char* newPath) {
    if (Refused("rename", newPath)) {
        errno = EACCES;
        return -1;
    }
    int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    return real(oldPath, newPath);
}
