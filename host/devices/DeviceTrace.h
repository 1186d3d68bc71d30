#pragma once
// The emulator's trace: one line per request on an emulated device, appended
// to the file that VRIX_DEVICE_TRACE names ("" traces nothing). Lines name
// the device and its descriptor, then the request as the driver received it:
//
//   demux 5 open flags=0x802
//   demux 5 ioctl 0x80046f2c DMX_SET_PES_FILTER pid=0x100 input=0 output=1 pes_type=5 flags=0x4
//   demux 5 read 1024 -> EAGAIN
//   fb 4 ioctl 0x4605 FBIOPUTCMAP start=0 len=256

// Whether a trace is written at all (so that callers skip formatting).
bool deviceTracing();

// Appends one line (the line end is added); safe from any thread.
void deviceTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
