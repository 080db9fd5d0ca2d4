// Whole-file replacement through a temporary file and rename(2), and the
// small helpers the console's settings file needs (see file_replace.h).
#include "runtime/platform/file_replace.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "runtime/platform/fault_signals.h"
#include "runtime/platform/temp_file_guard.h"

namespace qor::platform {

namespace {

bool write_all(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The file a path names: a symbolic link's target.
std::string real_target(const std::string& path) {
    struct stat link{};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

mode_t default_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The temporary file's name for a target: hidden, beside it, and saying
// what it is, so a leftover is recognised. Long names are shortened at a
// character boundary to leave room for the suffix within a name's limit.
std::string temp_name(const std::string& dir, const std::string& name) {
    constexpr size_t room = NAME_MAX - 1 - sizeof(".qor-write-XXXXXX");
    size_t keep = std::min(name.size(), room);
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return dir + "." + name.substr(0, keep) + ".qor-write";
}

// Opens the target's temporary file under an exclusive lock: a new one, or
// the leftover of a write that a signal or SIGKILL cut short (no process
// holds its lock any more), which is emptied and used again. A file there
// that another process is writing, or that is not a plain file of ours,
// is left alone and a name of its own is made instead. -1 with errno when
// no file can be made.
int open_temp(std::string& temp) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0 && errno != ELOOP && errno != EACCES && errno != EPERM) return -1;
        if (fd < 0) break;
        struct stat held{}, named{};
        const bool ours = flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
                          held.st_nlink == 1 && held.st_uid == geteuid();
        // Under the lock the name still leads to this file unless its
        // writer renamed it just before: then try again.
        if (ours && lstat(temp.c_str(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev) {
            if (ftruncate(fd, 0) == 0) return fd;
            ::close(fd);
            return -1;
        }
        ::close(fd);
        if (!ours) break;
    }
    temp += "-XXXXXX";
    return mkostemp(temp.data(), O_CLOEXEC);
}

// Why a temporary file could not be made decides what a write may do: a
// directory that takes no new file at all (permissions, a pseudo file
// system such as /proc, a read-only mount) leaves writing the file in
// place, the only way to change it; any other reason (no space, no inode,
// a quota, no descriptors) fails, as writing in place would risk the old
// content.
bool directory_refuses_files(int error) {
    return error == EACCES || error == EPERM || error == ENOENT || error == EROFS;
}

}  // namespace

ReplaceResult replace_file(const std::string& path, std::span<const uint8_t> bytes,
                           std::span<const uint8_t> tail) {
    const std::string target = real_target(path);
    struct stat old{};
    const bool exists = stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return ReplaceResult::not_possible;
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = temp_name(dir, name);
    // The signals that end the process wait while the file is made and
    // marked, so that none finds it made and not yet marked for removal.
    const sigset_t ending = ending_signals();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &ending, &previous);
    const int fd = open_temp(temp);
    const int reason = errno;
    if (fd >= 0) guard_temp_file(temp);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0) {
        // A file that does not exist yet has no content to lose.
        errno = reason;
        return !exists || directory_refuses_files(reason) ? ReplaceResult::not_possible : ReplaceResult::failed;
    }
    const bool ok = fchmod(fd, exists ? (old.st_mode & 07777) : default_mode()) == 0 && write_all(fd, bytes) &&
                    write_all(fd, tail) && fsync(fd) == 0;
    // Released before the rename: once renamed, the name may be another
    // writer's new file.
    release_temp_file();
    // The lock is held through the rename, so no other writer takes the
    // file over meanwhile; the bytes were synced, so closing loses none.
    const bool renamed = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    const int why = errno;
    if (!renamed) ::unlink(temp.c_str());
    ::close(fd);
    if (renamed) return ReplaceResult::done;
    errno = why;
    return ReplaceResult::failed;
}

bool ensure_private_file(const std::string& path, unsigned mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return false;
    const bool ok = fchmod(fd, static_cast<mode_t>(mode)) == 0;
    ::close(fd);
    return ok;
}

bool lock_file_for_process(const std::string& path) {
    // One descriptor per lock file, kept open: the lock goes with the process.
    static std::map<std::string, int> held;
    if (held.count(path)) return true;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return false;
        }
    }
    held[path] = fd;
    return true;
}

}  // namespace qor::platform
