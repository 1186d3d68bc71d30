// The colour map from the host's skin and OSD settings.

#include "display/FrameBuffer.h"

#include "display/EConfig.h"
#include "display/Skin.h"

int FrameBuffer::loadSkinPalette()
{
    config_.reset();
    skin_.reset();
    buildTransferTables();
    for (int i = 0; i < 240; ++i) {
        cmapRed_[i] = cmapGreen_[i] = cmapBlue_[i] = 0;
        cmapTransp_[i] = 0;
    }
    return applyColorMap();
}
