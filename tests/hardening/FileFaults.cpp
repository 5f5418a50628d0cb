// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/hardening/FileFaults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace hardening {
namespace fs = std::filesystem;

namespace {

// Puts real faults into the file system for the lifetime of an object and takes them back in its
// destructor. The read-only and unreadable kinds try mode bits first and probe whether these bind
// this process, as they do not bind one with root's override capabilities; if not, they turn to a
// stronger means and probe again. A fault in force is described in how_, one that could not be
// made in why_. Separate flags record what the destructor has to undo.
std::string Reason(int error) { return std::strerror(error); }

// Creates a file for real, because mode bits alone do not tell what capabilities or attributes
// allow.
bool CanCreateIn(const fs::path& folder) {
    const fs::path probe = folder / ".hardening-probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// Without O_CREAT or O_TRUNC in flags the probe leaves the file as it was.
bool CanOpen(const fs::path& file, int flags) {
    const int fd = ::open(file.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Sets or clears the immutable attribute; false (errno set) when the file system or the
// process cannot.
bool SetImmutable(const fs::path& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // Read first, so that the file's other attributes are written back unchanged.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    // close may overwrite errno, which the callers turn into their reason.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

// The effective capabilities of the calling thread, minus or plus the two that let a process
// ignore file modes.
bool SetModeOverride(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 splits the sets into two 32-bit halves. Both capabilities used here have numbers
    // below 32, so only data[0] changes.
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    const unsigned mask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    // The permitted set is left alone when dropping; that is what allows the capabilities to be
    // raised again later.
    data[0].effective =
        on ? (data[0].effective | (data[0].permitted & mask)) : (data[0].effective & ~mask);
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Removes a tree even when faults of an aborted run are still in place in it.
void RemoveTree(const fs::path& root) {
    std::error_code ignored;
    if (!fs::exists(root, ignored)) return;
    std::vector<fs::path> folders{root};
    for (auto it = fs::recursive_directory_iterator(root, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored)) folders.push_back(it->path());
        // Comes before the chmod and the removal, since an immutable entry refuses both.
        SetImmutable(it->path(), false);
    }
    SetImmutable(root, false);
    // Folders were collected parents first, so going backwards handles root/a/b before root/a and
    // root.
    for (auto f = folders.rbegin(); f != folders.rend(); ++f) {
        ::umount2(f->c_str(), MNT_DETACH);  // fails harmlessly where nothing is mounted
        ::chmod(f->c_str(), 0755);
    }
    fs::remove_all(root, ignored);
}

}  // namespace

ScratchFolder::ScratchFolder() {
    // Null outside a running test, so a ScratchFolder can only be built inside one.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string{info->test_suite_name()} + "-" + info->name();
    for (char& c : name) {
        // Parameterised tests have slashes in their names, which would otherwise make nested
        // folders.
        if (c == '/') c = '-';
    }
    path_ = fs::temp_directory_path() / ("hardening-" + name);
    // The name is the same on each run, so leftovers of an aborted one are found here.
    RemoveTree(path_);
    fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_); }

bool RunningAsRoot() { return ::geteuid() == 0; }

ReadOnlyFolder::ReadOnlyFolder(fs::path folder) : folder_{std::move(folder)} {
    ::chmod(folder_.c_str(), 0555);
    if (!CanCreateIn(folder_)) {
        how_ = "permission bits";
        return;
    }
    if (!SetImmutable(folder_, true)) {
        why_ =
            "cannot make a folder read-only here: mode 0555 does not bind this user and the "
            "immutable attribute cannot be set (" +
            Reason(errno) + ")";
        return;
    }
    // Set before the second probe, so the destructor clears the attribute even if that probe finds
    // it has no effect.
    immutable_ = true;
    if (CanCreateIn(folder_)) {
        why_ = "a folder with the immutable attribute still takes new files here";
        return;
    }
    how_ = "immutable attribute";
}

ReadOnlyFolder::~ReadOnlyFolder() {
    // Must precede the chmod, which fails on an immutable folder.
    if (immutable_) SetImmutable(folder_, false);
    ::chmod(folder_.c_str(), 0755);
}

ReadOnlyFile::ReadOnlyFile(fs::path file) : file_{std::move(file)} {
    ::chmod(file_.c_str(), 0444);
    if (!CanOpen(file_, O_WRONLY)) {
        how_ = "permission bits";
        return;
    }
    if (!SetImmutable(file_, true)) {
        why_ =
            "cannot make a file read-only here: mode 0444 does not bind this user and the "
            "immutable attribute cannot be set (" +
            Reason(errno) + ")";
        return;
    }
    immutable_ = true;
    if (CanOpen(file_, O_WRONLY)) {
        why_ = "a file with the immutable attribute can still be written here";
        return;
    }
    how_ = "immutable attribute";
}

ReadOnlyFile::~ReadOnlyFile() {
    if (immutable_) SetImmutable(file_, false);
    ::chmod(file_.c_str(), 0644);
}

UnreadableFile::UnreadableFile(fs::path file) : file_{std::move(file)} {
    ::chmod(file_.c_str(), 0000);
    if (!CanOpen(file_, O_RDONLY)) {
        how_ = "permission bits";
        return;
    }
    // The immutable attribute does not prevent reading, so here the process gives up its override
    // instead.
    if (!SetModeOverride(false)) {
        why_ =
            "cannot make a file unreadable here: mode 000 does not bind this user and the "
            "capabilities that override it cannot be left out (" +
            Reason(errno) + ")";
        return;
    }
    // Capabilities belong to a thread: threads already running keep theirs, and the destructor
    // must run on this same thread to restore them.
    capabilitiesDropped_ = true;
    if (CanOpen(file_, O_RDONLY)) {
        why_ = "a file of mode 000 can still be read without the override capabilities";
        return;
    }
    how_ = "mode 000 without the override capabilities";
}

UnreadableFile::~UnreadableFile() {
    if (capabilitiesDropped_) SetModeOverride(true);
    ::chmod(file_.c_str(), 0644);
}

SmallDisk::SmallDisk(fs::path folder, int kibibytes) : folder_{std::move(folder)} {
    fs::create_directories(folder_);
    const std::string options = "size=" + std::to_string(kibibytes) + "k,mode=0777";
    // Needs the right to mount, which an ordinary user lacks; why_ then tells the reason.
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_ = "cannot mount a small tmpfs to fill up here (" + Reason(errno) + ")";
        return;
    }
    mounted_ = true;
    how_ = std::to_string(kibibytes) + " KiB tmpfs";
}

SmallDisk::~SmallDisk() {
    // A lazy unmount, so it works even while a file on the disk is still open.
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

bool SmallDisk::FillUp() {
    const fs::path filler = folder_ / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    char block[4096] = {};
    bool full = false;
    // At most 65536 blocks of 4 KiB, 256 MiB in all, so a folder that is not on a small disk ends
    // the loop with false.
    for (int i = 0; i < 64 * 1024 && !full; ++i) {
        full = ::write(fd, block, sizeof block) < 0 && errno == ENOSPC;
    }
    // A page may still be taken for a write that only partly fits: fill that too.
    while (full && ::write(fd, block, 1) == 1) {
    }
    ::close(fd);
    // The filler file stays, which keeps the disk full after the return.
    return full;
}

}  // namespace hardening
