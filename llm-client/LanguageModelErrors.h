#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

/// Why a language-model session could not give an answer. The description is
/// a fixed text for the kind followed by the detail.
class GenerationError : public std::exception
{
public:
    enum class Kind { unexpectedResponse, decodingFailed };

    /// "The model returned an unexpected response: " + detail.
    static GenerationError unexpectedResponse(const QString &detail);
    /// "Failed to decode the model's response: " + detail.
    static GenerationError decodingFailed(const QString &detail);

    Kind kind() const { return m_kind; }
    const QString &detail() const { return m_detail; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_bytes.constData(); }

private:
    GenerationError(Kind kind, QString detail, const QString &prefix);

    Kind m_kind;
    QString m_detail;
    QString m_description;
    QByteArray m_bytes;
};

/// Why a tool call of the model failed.
class ToolError : public std::exception
{
public:
    enum class Kind { toolNotFound, argumentDecodingFailed, executionFailed };

    /// "The model tried to call a tool named '" + name + "' which is not registered."
    static ToolError toolNotFound(const QString &name);
    /// "Failed to decode arguments for a tool call: " + detail.
    static ToolError argumentDecodingFailed(const QString &detail);
    /// "The tool failed during execution: " + detail.
    static ToolError executionFailed(const QString &detail);

    Kind kind() const { return m_kind; }
    /// The tool name for toolNotFound, else the text after the fixed prefix.
    const QString &detail() const { return m_detail; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_bytes.constData(); }

private:
    ToolError(Kind kind, QString detail, QString description);

    Kind m_kind;
    QString m_detail;
    QString m_description;
    QByteArray m_bytes;
};

/// The description of an error: the text of any std::exception (the library's
/// errors keep theirs there as UTF-8), or a plain text for anything else.
QString describeError(const std::exception_ptr &error);
