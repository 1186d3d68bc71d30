#include "platform/RootPath.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

std::string rootPath(const char* path)
{
    const char* root = std::getenv("VRIX_ROOT");
    if (root == nullptr || *root == '\0' || path == nullptr || path[0] != '/')
        return path ? std::string(path) : std::string();
    std::string resolved(root);
    while (!resolved.empty() && resolved.back() == '/')
        resolved.pop_back();
    resolved += path;
    return resolved;
}

bool removeFile(const char* path)
{
    return ::unlink(rootPath(path).c_str()) == 0;
}

bool fileReadable(const char* path)
{
    std::FILE* f = std::fopen(rootPath(path).c_str(), "r");
    if (f == nullptr)
        return false;
    std::fclose(f);
    return true;
}
