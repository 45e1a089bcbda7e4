#pragma once

#include "platform/Error.h"

/// A file that could not be written for sure. The message names the file and says why; the file it was to
/// replace is left as it was unless the failure came after the new bytes were renamed over it.
class DurableWriteError : public FolivoError
{
public:
    DurableWriteError(const QString &path, QString reason)
        : FolivoError(QStringLiteral("Could not write \"%1\": %2").arg(path, reason)), m_reason(std::move(reason))
    {
    }

    /// The system's reason, or the shortfall, without the file's name: for a writer that names the file itself.
    const QString &reason() const noexcept { return m_reason; }

private:
    QString m_reason;
};
