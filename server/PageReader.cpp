#include "server/PageReader.h"

#include "platform/Log.h"
#include "server/BackendError.h"
#include "server/LimitedProcess.h"
#include "server/pagereader/OutlineFormat.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <tuple>

namespace {

/// The outline holds the page's texts at most a few times over (the title's and heading's inside the content's).
qint64 maxOutputBytes(const QByteArray &page)
{
    return 4 * qint64(page.size()) + 64 * 1024;
}

ProcessLimits processLimits(const ReadLimits &limits, const QByteArray &page)
{
    // The reader limits its own memory once it is loaded: set from here, the limit could fall on the loader still
    // mapping the reader's libraries, which then fails to start it. It reads the page only after that.
    return {limits.parseTime, 0, maxOutputBytes(page)};
}

QStringList argumentsOf(const ReadLimits &limits)
{
    return {QString::number(limits.maxDepth), QString::number(limits.maxElements),
            QString::number(limits.maxAttributesPerElement), QString::number(limits.maxAttributes),
            QString::number(limits.parseMemory)};
}

/// Whether a signal that ended the reader is one of its limits' (the kill at the end of its time, the CPU
/// limit) rather than a fault.
bool isLimitSignal(int signal)
{
    return signal == SIGKILL || signal == SIGXCPU;
}

const QString unreadable = QStringLiteral("The page could not be read.");

} // namespace

PageReader::PageReader(const ReadLimits &limits, QString program) : m_limits(limits), m_program(std::move(program))
{
}

QString PageReader::defaultProgram()
{
    // An installed program finds the reader in its install's libexec folder, one in the build tree the one built.
    const QFileInfo installed(QCoreApplication::applicationDirPath()
                              + QStringLiteral("/../libexec/folivo/folivo-page-reader"));
    return installed.isExecutable() ? installed.absoluteFilePath() : QStringLiteral(FOLIVO_PAGE_READER);
}

PageOutline PageReader::read(const QString &user, const QByteArray &utf8Html)
{
    takeTurn(user);
    try {
        PageOutline outline = run(utf8Html);
        endTurn(user);
        return outline;
    } catch (...) {
        endTurn(user);
        throw;
    }
}

PageOutline PageReader::run(const QByteArray &utf8Html) const
{
    ProcessEnd end;
    try {
        end = LimitedProcess::run(m_program, argumentsOf(m_limits), utf8Html, processLimits(m_limits, utf8Html));
    } catch (const BackendError &error) {
        Log::line(QStringLiteral("[Links] %1").arg(error.message()));
        throw BackendError(unreadable);
    }
    switch (end.how) {
    case ProcessEnd::How::timedOut:
    case ProcessEnd::How::outputTooLarge:
        throw UnreadablePage();
    case ProcessEnd::How::signalled:
        // Out of its memory, gumbo may stop anywhere; any other signal is a fault of the reader, refused alike.
        if (!isLimitSignal(end.status))
            Log::line(QStringLiteral("[Links] The page reader ended with signal %1.").arg(end.status));
        throw UnreadablePage();
    case ProcessEnd::How::exited:
        break;
    }
    if (end.status == OutlineFormat::exitTooComplex)
        throw UnreadablePage();
    if (end.status == OutlineFormat::exitUnconfined) {
        Log::line(QStringLiteral("[Links] The page reader could not confine itself (seccomp), so it reads no page."));
        throw BackendError(unreadable);
    }
    std::optional<PageOutline> outline = end.status == 0 ? PageOutline::decode(end.output) : std::nullopt;
    if (!outline) {
        Log::line(QStringLiteral("[Links] The page reader failed (exit status %1).").arg(end.status));
        throw BackendError(unreadable);
    }
    return std::move(*outline);
}

void PageReader::takeTurn(const QString &user)
{
    std::unique_lock lock(m_mutex);
    auto waiting = m_waiting.insert(m_waiting.end(), Waiting{user});
    grantTurns();
    m_granted.wait(lock, [&] { return waiting->granted; });
    m_waiting.erase(waiting);
}

void PageReader::endTurn(const QString &user)
{
    std::unique_lock lock(m_mutex);
    --m_running;
    if (--m_turnsOf[user].held == 0
        && std::none_of(m_waiting.begin(), m_waiting.end(), [&](const Waiting &other) { return other.user == user; }))
        m_turnsOf.remove(user);
    grantTurns();
}

void PageReader::grantTurns()
{
    bool granted = false;
    while (m_running < std::max(m_limits.parsesAtOnce, 1)) {
        // The user holding the fewest turns, then the one whose last turn came longest ago; of equals (the same
        // user), the longest waiting, which std::min_element keeps.
        const auto rank = [&](const Waiting &waiting) {
            const Turns turns = m_turnsOf.value(waiting.user);
            return std::tuple(waiting.granted, turns.held, turns.last);
        };
        const auto next = std::min_element(m_waiting.begin(), m_waiting.end(),
                                           [&](const Waiting &a, const Waiting &b) { return rank(a) < rank(b); });
        if (next == m_waiting.end() || next->granted)
            break;
        next->granted = true;
        Turns &turns = m_turnsOf[next->user];
        ++turns.held;
        turns.last = ++m_turnsGiven;
        ++m_running;
        granted = true;
    }
    if (granted)
        m_granted.notify_all();
}
