#include "vDebug.h"

void vDebug(const char*, ...) {}
