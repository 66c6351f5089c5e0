// What a reader child may not do once it is set up: open more than a few
// files, reach the network, change any file but the reply it was handed, or
// compute for longer than its read may take.
#ifndef KELMORA_RENDER_COMMON_READER_SANDBOX_H
#define KELMORA_RENDER_COMMON_READER_SANDBOX_H

namespace krender {

// Confines the calling process and every program it runs: at most
// `open_files` descriptors, no sockets, and no file opened for writing,
// created, renamed, linked or removed (each such call fails with EACCES).
// Descriptors already open (the reply, the standard streams) stay usable.
// A call through a 32-bit entry point ends the process.
// Async-signal-safe, for a child between fork and exec.
void confine_reader(unsigned open_files);

// Ends the calling process by SIGXCPU once its threads together have
// computed for `seconds` (rounded up). Async-signal-safe.
void limit_cpu_time(double seconds);

// The CPU time of this process's children that have ended and been waited
// for, in seconds.
double cpu_seconds_of_children();

} // namespace krender

#endif
