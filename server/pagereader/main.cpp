// folivo-page-reader MAX_DEPTH MAX_ELEMENTS MAX_ATTRIBUTES_PER_ELEMENT MAX_ATTRIBUTES MEMORY_BYTES
//
// Reads one UTF-8 HTML page from standard input and writes its outline (OutlineFormat) to standard output. The
// backend runs it for each page it reads (PageReader), so that a parse past its time or memory is ended with the
// process that runs it; it limits its address space to MEMORY_BYTES (0: no limit) before it reads the page, and once
// it has read the page it drops everything but writing its outline (ReaderSandbox) before parsing it. Exit status: 0
// with the outline written, OutlineFormat::exitTooComplex for a page past the limits or the memory the process was
// given, OutlineFormat::exitUnconfined when it could not drop what it may do, 2 for wrong arguments, 1 when the page
// cannot be read or the outline cannot be written.

#include "server/pagereader/OutlineFormat.h"
#include "server/pagereader/PageParse.h"
#include "server/pagereader/ReaderSandbox.h"

#include <charconv>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace {

template <typename Number>
std::optional<Number> number(std::string_view text)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<PageLimits> limitsOf(int argc, char **argv)
{
    if (argc != 6)
        return std::nullopt;
    const auto depth = number<int>(argv[1]);
    const auto elements = number<std::size_t>(argv[2]);
    const auto perElement = number<int>(argv[3]);
    const auto attributes = number<std::size_t>(argv[4]);
    if (!depth || !elements || !perElement || !attributes)
        return std::nullopt;
    return PageLimits{*depth, *elements, *perElement, *attributes};
}

bool readAll(int descriptor, std::string &into)
{
    static char buffer[65536]; // not on the stack, which may not grow past the memory the process was given
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        into.append(buffer, std::size_t(got));
    }
}

/// Limits the process's address space, unless it runs under AddressSanitizer, whose shadow memory alone takes
/// terabytes of it: the backend's kill at the end of the time and its CPU limit still hold then.
bool limitMemory(rlim_t bytes)
{
#if defined(__SANITIZE_ADDRESS__)
    (void)bytes;
    return true;
#else
    const rlimit addressSpace{bytes, bytes};
    return bytes == 0 || ::setrlimit(RLIMIT_AS, &addressSpace) == 0;
#endif
}

bool writeAll(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t put = ::write(descriptor, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes.remove_prefix(std::size_t(put));
    }
    return true;
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// No leak check at the end of a sanitized build's reader: the reader leaves gumbo's tree to the end of the process on
// purpose (freeing it node by node only takes time), and the check would need what the sandbox takes away (a tracing
// thread, /proc). Reported, those would end every read with a failure.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0";
}
#endif

int main(int argc, char **argv)
{
    const std::optional<PageLimits> limits = limitsOf(argc, argv);
    const std::optional<rlim_t> memory = argc == 6 ? number<rlim_t>(argv[5]) : std::nullopt;
    if (!limits || !memory)
        return 2;
    if (!limitMemory(*memory))
        return 1;
    // Out of the memory the process was given: the page is past its limits, whichever allocation ran out.
    std::set_new_handler([] { ::_exit(OutlineFormat::exitTooComplex); });
    std::string page;
    if (!readAll(STDIN_FILENO, page))
        return 1;
    // From here on a hostile page may drive the parser anywhere: it finds nothing to open, run or reach.
    if (!ReaderSandbox::enter())
        return OutlineFormat::exitUnconfined;
    std::string outline;
    try {
        outline = PageParse::outline(page, *limits);
    } catch (const PageTooComplex &) {
        return OutlineFormat::exitTooComplex;
    }
    return writeAll(STDOUT_FILENO, outline) ? 0 : 1;
}
