#pragma once

#include "KorvexCommandKit/KorvexLLMService.h"

#include <QDate>
#include <QStringList>

#include <memory>
#include <optional>

/// Turns a quick capture ("note: buy milk tomorrow") into a titled markdown note with tags: the model
/// formats it as a small JSON object, read back tolerantly; without a model, or with an unreadable
/// answer, the note is made from the text itself.
class NoteFormatter
{
public:
    struct FormattedNote
    {
        QString title;
        QString content;
        QStringList tags;

        bool operator==(const FormattedNote &) const = default;
    };

    void configure(std::shared_ptr<KorvexLLMService> service);
    bool isAvailable() const;
    /// Whether the text opens like a capture, or names a capture word among its first three words.
    static bool isNoteRequest(const QString &text);
    /// The service's error passes through.
    QCoro::Task<FormattedNote> format(QString text, std::optional<QString> screenDescription = std::nullopt);

    /// "Format this note:" with the text quoted, the screen description when there is one, and today.
    static QString userMessage(const QString &text, const std::optional<QString> &screenDescription, const QDate &today);
    /// The text after its capture prefix, trimmed of blanks and tabs; unchanged without a prefix.
    static QString stripNotePrefix(const QString &text);
    /// The first line, cut word by word to at most 47 characters and "..." when over 50; "Quick Note" when empty.
    static QString fallbackTitle(const QString &text);
    /// The note in the answer's JSON object (whole, or from the first "{" to the last "}"), else the fallback.
    static FormattedNote parseResponse(const QString &answer, const QString &fallbackText);

private:
    std::shared_ptr<KorvexLLMService> m_service;
};
