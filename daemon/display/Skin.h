#pragma once
// The host skin (being written).
class Skin {
public:
    Skin() = default;
};
