#pragma once
// A small ext2 file system with 1 KiB blocks in an image file, loop-mounted
// at a folder, for tests of what happens when a disk is full (tmpfs would
// not do: it allocates whole pages, so a rewrite in place of a short file
// still finds room). The mount lives in a mount namespace of this process's
// own: it is undone when the object goes, and by the kernel at the latest
// when the process ends, however it ends.

#include <memory>
#include <string>

class SmallFileSystem {
public:
    // The mounted file system, or null with the reason in why when it cannot
    // be made here (not root, no namespaces, no loop device, no mkfs.ext2).
    static std::unique_ptr<SmallFileSystem> mount(const std::string& image, const std::string& folder, int kib,
                                                  std::string& why);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    // Fills every free byte with a file of that name in the folder.
    void fill(const std::string& name) const;
    // Whether a new file of one byte still finds room (it is removed again).
    bool roomForOneByte() const;

private:
    SmallFileSystem(std::string image, std::string folder) : image_(std::move(image)), folder_(std::move(folder)) {}

    std::string image_;
    std::string folder_;
};
