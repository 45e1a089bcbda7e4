#pragma once

#include <sys/types.h>

/// The program's files are its user's alone: once narrowed, the process's umask lets no one else read a file or
/// folder it makes. A file the user makes to hand on (an export) follows the umask the user started the program
/// with instead, as other programs' files do.
namespace PrivateFiles {
/// Narrows the process's umask to 077, remembering the one it had. Call first thing in main, before any thread.
void narrowUmask();
/// The umask the user started the program with: the one narrowUmask found, or the process's own before it runs.
mode_t userUmask();
} // namespace PrivateFiles
