#pragma once

/// What the page reader may still do once it has read its page: write its outline to its standard output, manage
/// its memory and end. Every other system call fails (EPERM): whatever a hostile page makes of the parser, the
/// process opens no file (the backend's data folder, its signing key), starts no program, reaches no socket and
/// touches no other process. Made with a seccomp filter, which needs no privileges.
namespace ReaderSandbox {
/// Confines the calling process, and any it would start, for the rest of its life; false when the system could
/// not (no seccomp), and then nothing changed.
bool enter();
} // namespace ReaderSandbox
