// The colour map from the host's skin and OSD settings, so that colour slot
// numbers mean on screen what they mean in the host's menus.

#include "display/FrameBuffer.h"

#include "common/Log.h"
#include "display/EConfig.h"
#include "display/Palette.h"
#include "display/Skin.h"

#include <algorithm>
#include <string>

namespace {

constexpr const char* kBaseSkinUser = "/var/tuxbox/config/enigma/skins/default.esml";
constexpr const char* kBaseSkinSystem = "/share/tuxbox/enigma/skins/default.esml";
constexpr const char* kFirstFallback = "/share/tuxbox/enigma/skins/stone.esml";
constexpr const char* kSecondFallback = "/share/tuxbox/enigma/skins/nemesis_gl3d.esml";

// The skin slots when no skin gave a colour: slot 0 clear, as the host's
// skins have it (what the daemon clears with), slots 1 to 36 the daemon's
// built-in colours, opaque, the others opaque black as a skin leaves the
// slots it does not give. So the daemon's colour indices draw at 32 bits per
// pixel as at 8, and nothing it clears stays opaque.
SkinColour builtInSlot(int slot)
{
    if (slot == 0)
        return {0, 0, 0, 255};
    const PaletteEntry c = builtInColour(slot);
    return {c.blue, c.green, c.red, c.transp};
}

}  // namespace

int FrameBuffer::loadSkinPalette()
{
    config_.reset();
    skin_.reset();
    config_ = std::make_unique<EConfig>();
    skin_ = std::make_unique<Skin>();

    if (skin_->load(kBaseSkinUser) != 0 && skin_->load(kBaseSkinSystem) != 0)
        logPrintf("2FB: skin load failed (%s)", kBaseSkinSystem);

    std::string userSkin;
    if (config_->getString("/ezap/ui/skin", userSkin) != 0)
        userSkin = "NotFound";
    logPrintf("2FB: Loading skin: %s\n", userSkin.c_str());

    if (skin_->load(userSkin.c_str()) != 0) {
        logPrintf("2FB: failed to load user defined skin %s, falling back to %s\n", userSkin.c_str(), kFirstFallback);
        if (skin_->load(kFirstFallback) != 0) {
            logPrintf("2FB: failed to load skin %s, falling back to %s\n", kFirstFallback, kSecondFallback);
            if (skin_->load(kSecondFallback) != 0)
                logPrintf("2FB: couldn't load fallback skin %s\n", kSecondFallback);
        }
    }

    skin_->parseColors();

    alpha_ = 255;
    gamma_ = 128;
    brightness_ = 128;
    config_->getInt("/ezap/osd/alpha", alpha_);
    config_->getInt("/ezap/osd/gamma", gamma_);
    config_->getInt("/ezap/osd/brightness", brightness_);
    logPrintf("2FB: alpha: %d\n", alpha_);
    logPrintf("2FB: gamma: %d\n", gamma_);
    logPrintf("2FB: brightness: %d\n", brightness_);

    buildTransferTables();
    const auto& slotUse = skin_->slotUse();
    const bool builtIn = std::none_of(slotUse.begin(), slotUse.end(), [](bool used) { return used; });
    if (builtIn)
        logPrintf("2FB: no skin colours, using the built-in colours\n");
    for (int i = 0; i < Skin::kSlots; ++i) {
        const SkinColour c = builtIn ? builtInSlot(i) : skin_->palette()[static_cast<std::size_t>(i)];
        // Components are 0 to 255 by construction; the mask keeps the table
        // look-ups inside the tables regardless.
        cmapRed_[i] = static_cast<std::uint16_t>(gammaTable_[c.red & 0xFF] * 256);
        cmapGreen_[i] = static_cast<std::uint16_t>(gammaTable_[c.green & 0xFF] * 256);
        cmapBlue_[i] = static_cast<std::uint16_t>(gammaTable_[c.blue & 0xFF] * 256);
        cmapTransp_[i] = static_cast<std::uint16_t>(transpTable_[c.transp & 0xFF] * 256);
    }
    return applyColorMap();
}
