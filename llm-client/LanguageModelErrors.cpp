/*
 * Builds the errors a session reports and turns a captured exception back into text. The named
 * factories pair a kind with its fixed sentence, and the private constructors compute the
 * description and its UTF-8 bytes once, so that what() only hands out a pointer that lives as long
 * as the error. describeError() reads that text back through what().
 */
#include "llm-client/LanguageModelErrors.h"

// Members are initialised in their declared order: the description is built from m_detail because
// the parameter has already been moved from.
GenerationError::GenerationError(Kind kind, QString detail, const QString &prefix)
    : m_kind(kind)
    , m_detail(std::move(detail))
    , m_description(prefix + m_detail)
    , m_bytes(m_description.toUtf8())
{
}

GenerationError GenerationError::unexpectedResponse(const QString &detail)
{
    return {Kind::unexpectedResponse, detail, QStringLiteral("The model returned an unexpected response: ")};
}

GenerationError GenerationError::decodingFailed(const QString &detail)
{
    return {Kind::decodingFailed, detail, QStringLiteral("Failed to decode the model's response: ")};
}

ToolError::ToolError(Kind kind, QString detail, QString description)
    : m_kind(kind)
    , m_detail(std::move(detail))
    , m_description(std::move(description))
    , m_bytes(m_description.toUtf8())
{
}

ToolError ToolError::toolNotFound(const QString &name)
{
    return {Kind::toolNotFound, name,
            QStringLiteral("The model tried to call a tool named '") + name
                + QStringLiteral("' which is not registered.")};
}

ToolError ToolError::argumentDecodingFailed(const QString &detail)
{
    return {Kind::argumentDecodingFailed, detail,
            QStringLiteral("Failed to decode arguments for a tool call: ") + detail};
}

ToolError ToolError::executionFailed(const QString &detail)
{
    return {Kind::executionFailed, detail, QStringLiteral("The tool failed during execution: ") + detail};
}

QString describeError(const std::exception_ptr &error)
{
    // Rethrowing a null pointer is undefined, so no error gives an empty text.
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        return QString::fromUtf8(exception.what());
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}
