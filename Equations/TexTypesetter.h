#pragma once

#include <QHashFunctions>
#include <QObject>
#include <QString>

/// One TeX snippet to typeset.
struct TexRequest
{
    /// The TeX source, without dollar signs.
    QString tex;
    /// Display style (limits above and below, larger operators) rather than inline style.
    bool display = false;

    friend bool operator==(const TexRequest &a, const TexRequest &b) = default;
    friend size_t qHash(const TexRequest &request, size_t seed = 0) noexcept
    {
        return qHashMulti(seed, request.tex, request.display);
    }
};

/// What typesetting one TeX snippet came to.
struct TexResult
{
    enum class Outcome {
        /// The formula was typeset; text is its SVG, drawn in "currentColor".
        typeset,
        /// The typesetter rejected the TeX; text is its message.
        texError,
        /// Typesetting did not finish (no typesetter, time limit, crash); text says why.
        failed,
    };

    Outcome outcome = Outcome::failed;
    QString text;
};

/// Turns TeX into SVG away from the caller: typeset() returns at once and finished() reports the result later, never
/// from within the call.
class TexTypesetter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    /// Starts typesetting the request; finished() follows for it exactly once.
    virtual void typeset(const TexRequest &request) = 0;

Q_SIGNALS:
    void finished(const TexRequest &request, const TexResult &result);
};
