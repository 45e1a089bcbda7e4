/*
 * Holds one stage of a request together with the text that belongs to it. The constructor taking a
 * kind is private, so values come from the named factories or from the default, which is idle.
 * There are no setters: a stage is advanced by assigning a new value, and equality compares both
 * kind and text.
 */
#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

/// The progress of a request.
class IntentState
{
public:
    enum class Kind { understanding, executing, completed, error, idle };

    IntentState() = default;
    static IntentState understanding(QString query) { return {Kind::understanding, std::move(query)}; }
    static IntentState executing(QString commandName) { return {Kind::executing, std::move(commandName)}; }
    static IntentState completed(QString message) { return {Kind::completed, std::move(message)}; }
    static IntentState error(QString message) { return {Kind::error, std::move(message)}; }
    static IntentState idle() { return {}; }

    Kind kind() const { return m_kind; }
    /// The query, command name or message; empty for idle.
    const QString &payload() const { return m_payload; }
    /// "Understanding...", "Running <name>...", the message; none when idle.
    std::optional<QString> displayText() const;
    // Completed and error count as finished, though both still have text to display.
    bool isInProgress() const { return m_kind == Kind::understanding || m_kind == Kind::executing; }

    bool operator==(const IntentState &) const = default;

private:
    IntentState(Kind kind, QString payload) : m_kind(kind), m_payload(std::move(payload)) {}

    Kind m_kind = Kind::idle;
    QString m_payload;
};

Q_DECLARE_METATYPE(IntentState)
