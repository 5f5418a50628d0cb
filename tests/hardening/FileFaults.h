// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ways to make the file system refuse what a user's files can refuse, for the life of an
// object. Tests often run as root, who ignores permission bits, so each fault first tries the
// permission bits and then a mechanism that binds root too (the immutable attribute, or
// leaving out the capabilities that override file modes), and checks that the refusal is
// really in force. When no mechanism works here, Why() says so and the test skips.
#include <cerrno>
#include <filesystem>
#include <string>

namespace hardening {

// A fresh folder for one test in the system's temporary folder, removed afterwards. Whatever an
// aborted earlier run left there (an immutable attribute, a mounted tmpfs) is undone first.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Runs as the superuser (permission bits alone refuse nothing).
bool RunningAsRoot();

// A fault that is either in force or explains why it is not.
class FileFault {
  public:
    virtual ~FileFault() = default;
    bool InForce() const { return why_.empty(); }
    // Why the fault could not be set up here.
    const std::string& Why() const { return why_; }
    // How the fault is made ("permission bits", "immutable attribute", ...).
    const std::string& How() const { return how_; }

  protected:
    std::string why_;
    std::string how_;
};

// Nothing can be created, removed or renamed in the folder.
class ReadOnlyFolder final : public FileFault {
  public:
    explicit ReadOnlyFolder(std::filesystem::path folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  private:
    std::filesystem::path folder_;
    bool immutable_ = false;
};

// The file can neither be written nor replaced by a write through its name.
class ReadOnlyFile final : public FileFault {
  public:
    explicit ReadOnlyFile(std::filesystem::path file);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  private:
    std::filesystem::path file_;
    bool immutable_ = false;
};

// The file cannot be opened for reading by this thread. As root, this thread works without
// the capabilities that override file modes until the object goes; the file's mode is 000.
class UnreadableFile final : public FileFault {
  public:
    explicit UnreadableFile(std::filesystem::path file);
    ~UnreadableFile();
    UnreadableFile(const UnreadableFile&) = delete;
    UnreadableFile& operator=(const UnreadableFile&) = delete;

  private:
    std::filesystem::path file_;
    bool capabilitiesDropped_ = false;
};

// A small file system of its own (a tmpfs mounted on the folder) that FillUp leaves without a
// free byte, as a full disk is. Needs the right to mount.
class SmallDisk final : public FileFault {
  public:
    explicit SmallDisk(std::filesystem::path folder, int kibibytes = 64);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Writes a filler file until the disk refuses more; false if it never did.
    bool FillUp();
    const std::filesystem::path& Folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

// Renames onto one path (by rename, renameat or renameat2, from any code in this process)
// can be made to fail, or to end the process as a crash or a power cut would, after the file
// was written and before it takes the target's place. Renames onto other paths go through.
enum class RenameFault { None, Fail, EndProcess };

// Exit status of a process ended by RenameFault::EndProcess.
inline constexpr int kEndedAtRename = 77;

void ArmRenameFault(const std::filesystem::path& target, RenameFault fault, int error = EIO);
void DisarmRenameFault();
// Renames onto the armed target seen since it was armed.
int RenamesOntoTarget();

}  // namespace hardening
