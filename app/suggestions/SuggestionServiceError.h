#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

/// A failure of the suggestion service's requests; its description is the text the user reads.
class SuggestionServiceError : public std::exception
{
public:
    enum class Kind { invalidResponse, notConfigured, analysisTimeout, contentTooShort };

    /// "Invalid response from analysis: " + detail.
    static SuggestionServiceError invalidResponse(const QString &detail);
    static SuggestionServiceError notConfigured();
    static SuggestionServiceError analysisTimeout();
    static SuggestionServiceError contentTooShort();

    Kind kind() const { return m_kind; }
    const QString &detail() const { return m_detail; }
    const QString &errorDescription() const { return m_description; }
    const char *what() const noexcept override { return m_bytes.constData(); }

private:
    SuggestionServiceError(Kind kind, QString detail, QString description);

    Kind m_kind;
    QString m_detail;
    QString m_description;
    QByteArray m_bytes;
};
