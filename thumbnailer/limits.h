// The thumbnailer's own caps. File managers run it unasked on whatever a
// folder holds, so before it reads anything it limits its address space and
// processor time: a file that would need more fails with status 1 instead of
// taking the machine.
#pragma once

#include <sys/resource.h>

namespace thumbnail {

// The caps (stated in the man page). 512 MiB of address space hold the
// program itself (under 80 MiB mapped, Qt included) and a colour picture of
// some 110 Mpixel read by Qt, near the pixel limit; a WSQ file needs far
// less, as only the low bands a thumbnail shows are decoded. Four seconds of
// processor time are about twice what such a picture takes.
constexpr rlim_t kAddressSpace = rlim_t{512} << 20;
constexpr rlim_t kCpuSeconds = 4;

// Sets the caps (never raising a lower limit already set; they pass on to a
// program this one executes) and makes SIGXCPU, SIGTERM, SIGINT and SIGHUP
// end the process at once with status 1 and a line on stderr.
void cap_resources();

// Holds those signals back from now on: called before the output is written,
// so that the process then ends through its own exit status, the file
// either wholly in place or not there.
void block_stop_signals();

}  // namespace thumbnail
