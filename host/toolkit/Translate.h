#pragma once
// Texts marked for translation go through gettext (default text domain,
// message category).

#include <libintl.h>

#ifndef _
#define _(text) gettext(text)
#endif
