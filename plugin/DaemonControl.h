#pragma once
// How the configurator reaches the daemon besides the settings file: the
// flag files in /tmp, and signals sent by process name with killall.

// Whether the flag file is a regular file that can be opened for reading
// (tested without waiting: a FIFO or a device there counts as no flag).
bool vFlagFileReadable(const char* path);
// Creates the flag file, or renews its time stamps when it exists (the
// effect of touch), without a shell. Never through a symbolic link: a link,
// or anything else that is no regular file, at the path is left alone.
void vTouchFlagFile(const char* path);
// Removes the flag file with unlink(2) (the effect of rm), without a shell.
void vRemoveFlagFile(const char* path);

// Runs "killall -SIGNAL Vrix" and waits for it: a fixed argument vector run
// without a shell, found on PATH, in a child that holds none of the host's
// descriptors above 2. signalOption is "-USR1" or "-USR2". Whether it
// signalled a daemon (killall's status 0; 1 is "no process found").
bool vKillallVrix(const char* signalOption);
