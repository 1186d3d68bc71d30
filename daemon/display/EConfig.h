#pragma once
// The host GUI's configuration store: "/var/tuxbox/config/enigma/config"
// read into four typed tables. Lines have the forms "i:KEY=%08x",
// "u:KEY=%08x", "d:KEY=%lf" and "s:KEY=TEXT". The store only reads; the file
// belongs to the host.

#include <map>
#include <string>

class EConfig {
public:
    // Reads the host's file; a missing or unreadable file gives an empty
    // store; nothing is created in its place.
    EConfig();
    // Reads the file at path (already resolved), for the same rules.
    explicit EConfig(const std::string& resolvedPath);
    ~EConfig() = default;
    EConfig(const EConfig&) = delete;
    EConfig& operator=(const EConfig&) = delete;

    // 0 with out set when the key is in the table, -1 with out unchanged.
    int getInt(const char* key, int& out) const;
    int getString(const char* key, std::string& out) const;
    int getUnsigned(const char* key, unsigned& out) const;
    int getDouble(const char* key, double& out) const;

private:
    void read(const std::string& resolvedPath);
    void parseLine(char* line);

    std::map<std::string, int> ints_;
    std::map<std::string, unsigned> unsigneds_;
    std::map<std::string, double> doubles_;
    std::map<std::string, std::string> strings_;
};
