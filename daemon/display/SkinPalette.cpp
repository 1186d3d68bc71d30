// The colour map from the host's skin and OSD settings, so that colour slot
// numbers mean on screen what they mean in the host's menus.

#include "display/FrameBuffer.h"

#include "common/Log.h"
#include "display/EConfig.h"
#include "display/Skin.h"

#include <string>

namespace {

constexpr const char* kBaseSkinUser = "/var/tuxbox/config/enigma/skins/default.esml";
constexpr const char* kBaseSkinSystem = "/share/tuxbox/enigma/skins/default.esml";
constexpr const char* kFirstFallback = "/share/tuxbox/enigma/skins/stone.esml";
constexpr const char* kSecondFallback = "/share/tuxbox/enigma/skins/nemesis_gl3d.esml";

}  // namespace

// Builds the colour map in stages: base skin, user skin or a fallback, slots, settings, then the
// 256 map entries. A skin that fails to load is only logged; the result is that of applyColorMap.
int FrameBuffer::loadSkinPalette()
{
    // A fresh Skin starts with no documents, so skins kept by an earlier call cannot add their
    // colours again.
    config_.reset();
    skin_.reset();
    config_ = std::make_unique<EConfig>();
    skin_ = std::make_unique<Skin>();

    if (skin_->load(kBaseSkinUser) != 0 && skin_->load(kBaseSkinSystem) != 0)
        logPrintf("2FB: skin load failed (%s)", kBaseSkinSystem);

    std::string userSkin;
    // The placeholder is passed to load like any path, so a failed look-up normally ends in the
    // fallbacks below.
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

    // Must follow every load: the base skin's colours are defined and given slots before the user
    // skin's.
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

    // Comes before the loop, which reads gammaTable_ and transpTable_.
    buildTransferTables();
    const auto& palette = skin_->palette();
    // Multiplying by 256 moves the 8-bit table value into the high byte of the 16-bit entry: 255
    // becomes 65280. Slots no colour was given hold zeros and are converted likewise.
    for (int i = 0; i < Skin::kSlots; ++i) {
        // Components are 0 to 255 by construction; the mask keeps the table
        // look-ups inside the tables regardless.
        cmapRed_[i] = static_cast<std::uint16_t>(gammaTable_[palette[i].red & 0xFF] * 256);
        cmapGreen_[i] = static_cast<std::uint16_t>(gammaTable_[palette[i].green & 0xFF] * 256);
        cmapBlue_[i] = static_cast<std::uint16_t>(gammaTable_[palette[i].blue & 0xFF] * 256);
        cmapTransp_[i] = static_cast<std::uint16_t>(transpTable_[palette[i].transp & 0xFF] * 256);
    }
    return applyColorMap();
}
