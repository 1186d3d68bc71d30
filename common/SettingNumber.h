#pragma once
// The numbers of the settings file, read alike by the daemon and by the
// configurator, so that a file the configurator writes back unchanged
// means to the daemon what it meant before.

// Reads the number at the start of text (white space before it skipped): an
// optional sign, then hexadecimal digits after "0x" or "0X", octal after a
// leading 0, decimal otherwise; with decimalOnly always decimal. A value
// beyond the range of int is held at its nearer end. Anything after the
// number is ignored. False, with value untouched, when no number is there.
bool readSettingNumber(const char* text, bool decimalOnly, int& value);
