// Replacing a file's whole content safely: the bytes go to a temporary file
// in the same directory, which is then renamed over the old file, so a write
// that fails midway (a full disk, a signal) leaves the old content whole.
// A file is never truncated in place to be rewritten unless no temporary
// file can exist beside it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qor::platform {

enum class ReplaceResult {
    done,
    not_possible,  // the path is not a regular file, does not exist yet, or
                   // lies in a directory that takes no new file (its
                   // permissions, a pseudo or read-only file system): the
                   // caller writes in place
    failed,        // the new content could not be written, or no temporary
                   // file could be made for a file that exists (no space,
                   // no inode); errno says why, and the old content is kept
};

// Writes `bytes` (and `tail` after them) as the whole new content of the
// file at `path`. A file that exists keeps its permission bits; a new one
// gets 0666 less the umask. A symbolic link is followed: the file it names
// is replaced, the link stays. The temporary file is `.NAME.qor-write`
// beside the target; a signal that ends the process removes it, and the
// next write of the target takes over one that a SIGKILL left (another
// process writing the same target at once gets a name with a random end).
[[nodiscard]] ReplaceResult replace_file(const std::string& path, std::span<const uint8_t> bytes,
                                         std::span<const uint8_t> tail);

// Makes the file with the permission bits when it does not exist, and sets
// them when it does; false when neither could be done.
bool ensure_private_file(const std::string& path, unsigned mode);

// Takes an exclusive lock on the file (made when missing) for the rest of
// the process; waits while another process holds it. False when the lock
// file cannot be opened.
bool lock_file_for_process(const std::string& path);

}  // namespace qor::platform
