// The plug-in's one entry point: the host calls it to run the configurator.

#include "eVrixDialog.h"
#include "vDebug.h"

extern "C" __attribute__((visibility("default"))) int plugin_exec(void* /* host's parameters, not used */)
{
    vDebug("VrixConf %s - Opened.\n", kVrixConfVersion);
    eVrixDialog dialog;
    vDebug("Dialog created.\n");
    dialog.show();
    vDebug("After dialog show()\n");
    dialog.exec();
    vDebug("After dialog exec()\n");
    dialog.hide();
    vDebug("After dialog hide()\n");
    vDebug("VrixConf %s - Closed\n", kVrixConfVersion);
    return 0;
}
