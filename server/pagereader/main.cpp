// folivo-page-reader MAX_DEPTH MAX_ELEMENTS MAX_ATTRIBUTES_PER_ELEMENT MAX_ATTRIBUTES MEMORY_BYTES
//
// Reads one UTF-8 HTML page from standard input and writes its outline (OutlineFormat) to standard output. The
// backend runs it for each page it reads (PageReader), so that a parse past its time or memory is ended with the
// process that runs it; it limits its address space to MEMORY_BYTES (0: no limit) before it reads the page. Exit
// status: 0 with the outline written, OutlineFormat::exitTooComplex for a page past the limits or the memory the
// process was given, 2 for wrong arguments, 1 when the page cannot be read or the outline cannot be written.

#include "server/pagereader/OutlineFormat.h"
#include "server/pagereader/PageParse.h"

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

int main(int argc, char **argv)
{
    const std::optional<PageLimits> limits = limitsOf(argc, argv);
    const std::optional<rlim_t> memory = argc == 6 ? number<rlim_t>(argv[5]) : std::nullopt;
    if (!limits || !memory)
        return 2;
    const rlimit addressSpace{*memory, *memory};
    if (*memory > 0 && ::setrlimit(RLIMIT_AS, &addressSpace) != 0)
        return 1;
    // Out of the memory the process was given: the page is past its limits, whichever allocation ran out.
    std::set_new_handler([] { ::_exit(OutlineFormat::exitTooComplex); });
    std::string page;
    if (!readAll(STDIN_FILENO, page))
        return 1;
    std::string outline;
    try {
        outline = PageParse::outline(page, *limits);
    } catch (const PageTooComplex &) {
        return OutlineFormat::exitTooComplex;
    }
    return writeAll(STDOUT_FILENO, outline) ? 0 : 1;
}
