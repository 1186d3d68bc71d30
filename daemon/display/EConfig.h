#pragma once
// The host GUI's configuration store (being written).
class EConfig {
public:
    EConfig() = default;
    int getInt(const char*, int&) const { return -1; }
};
