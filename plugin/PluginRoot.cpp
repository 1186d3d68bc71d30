#include "PluginRoot.h"

#include <cstdlib>

std::string vRootPath(const char* path)
{
    const char* root = std::getenv("VRIX_ROOT");
    if (root == nullptr || *root == '\0')
        return path;
    return std::string(root) + path;
}
