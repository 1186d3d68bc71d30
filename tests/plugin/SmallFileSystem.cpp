/*
 * Makes an ext2 image with outside programs and loop-mounts it, so that a test can fill it and
 * then ask whether anything still fits. mount() hands out an object only after each step has
 * succeeded, so the destructor has a mount to undo and an image to delete. fill() and
 * roomForOneByte() close their descriptors before they return, as an open one would keep the
 * folder busy at the unmount.
 */
#include "SmallFileSystem.h"

#include "RunCommand.h"

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace {

// Writes blocks of the size given until the file system refuses one.
void writeUntilFull(int fd, std::size_t size)
{
    const std::vector<char> block(size, 'f');
    while (::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) {
    }
}

}  // namespace

std::unique_ptr<SmallFileSystem> SmallFileSystem::mount(const std::string& image, const std::string& folder, int kib,
                                                        std::string& why)
{
    if (::geteuid() != 0) {
        why = "mounting a file system needs root";
        return nullptr;
    }
    // A mount namespace of this process's own, with nothing shared back.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = "no mount namespace of its own for this test";
        return nullptr;
    }
    std::string output;
    // With -b given, the last argument counts blocks, so at 1024 bytes each it is the size in KiB.
    // -m 0 holds no blocks back.
    if (runCommand({"mkfs.ext2", "-q", "-F", "-b", "1024", "-m", "0", "-N", "16", image, std::to_string(kib)},
                   output) != 0) {
        why = "mkfs.ext2 could not make the image: " + output;
        return nullptr;
    }
    if (runCommand({"mount", "-o", "loop,nosuid,nodev", image, folder}, output) != 0) {
        why = "the image could not be loop-mounted: " + output;
        ::unlink(image.c_str());
        return nullptr;
    }
    return std::unique_ptr<SmallFileSystem>(new SmallFileSystem(image, folder));
}

SmallFileSystem::~SmallFileSystem()
{
    // The loop device is set to free itself when the file system goes.
    if (::umount2(folder_.c_str(), 0) != 0)
        ::umount2(folder_.c_str(), MNT_DETACH);
    ::unlink(image_.c_str());
}

void SmallFileSystem::fill(const std::string& name) const
{
    const int fd = ::open((folder_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // A large write that is cut short ends its round, and the smaller sizes then use up what is
    // left, down to single bytes.
    for (std::size_t size : {65536u, 1024u, 1u})
        writeUntilFull(fd, size);
    ::fsync(fd);
    ::close(fd);
}

bool SmallFileSystem::roomForOneByte() const
{
    const std::string probe = folder_ + "/probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The fsync counts too, because a write can succeed in the cache and fail on its way to the
    // disk.
    const bool room = ::write(fd, "x", 1) == 1 && ::fsync(fd) == 0;
    ::close(fd);
    ::unlink(probe.c_str());
    return room;
}
