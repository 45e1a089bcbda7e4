/*
 * Keeps the draft of the next agent message and turns it into an outgoing message. Typed text runs
 * through the mention search, which drives the picker; picking an entry cuts the @-word from the
 * text and records the mention separately. Files join the draft through a coroutine that may
 * finish much later. Changes go through setters that signal only real differences, and taking a
 * message reads the whole draft before emptying it.
 */
#include "app/sidebar/AgentComposer.h"

#include "Models/Document.h"
#include "app/sidebar/ComposedMessage.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Uuid.h"

#include <QFileInfo>
#include <QPointer>

namespace {
AttachmentStatus attachmentStatus(FileExtractionService::ProcessingStatus status)
{
    switch (status) {
    case FileExtractionService::ProcessingStatus::fullText:
        return AttachmentStatus::fullText;
    case FileExtractionService::ProcessingStatus::summarized:
        return AttachmentStatus::summarized;
    case FileExtractionService::ProcessingStatus::chunkedSummary:
        return AttachmentStatus::chunkedSummary;
    }
    // Reached only for a value outside the enumerators; the function must still return something
    // then.
    return AttachmentStatus::fullText;
}

// An empty text counts as blank, since all_of holds for an empty range. A line break does not, so
// a text of one line break can be sent.
bool isBlank(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == u' ' || c == u'\t'; });
}

// Stores the value before emitting, so a slot that reads the property gets the new one. Equal
// values emit nothing, which lets callers set a property without checking it first.
template<typename T>
void assign(AgentComposer *owner, T &field, const T &value, void (AgentComposer::*changed)())
{
    if (field == value)
        return;
    field = value;
    Q_EMIT(owner->*changed)();
}
} // namespace

QString AttachedFile::name() const
{
    return QFileInfo(path).fileName();
}

AgentComposer::AgentComposer(QObject *parent) : QObject(parent) {}

void AgentComposer::setInputText(const QString &text)
{
    if (text == m_inputText)
        return;
    m_inputText = text;
    Q_EMIT inputTextChanged();
    handleInputChange(text);
}

void AgentComposer::handleInputChange(const QString &text)
{
    const std::optional<QString> search = Mentions::search(text);
    // The search text is set before the picker is shown, so whoever reacts to the picker opening
    // already reads the matching search.
    setMentionSearchText(search.value_or(QString()));
    setShowMentionPicker(search.has_value());
}

void AgentComposer::selectDocument(const Document &document)
{
    // This reruns the mention search on the shortened text, which may change the picker again;
    // closePicker therefore has to come last.
    setInputText(Mentions::withoutTrailingMention(m_inputText));
    const bool mentioned = std::any_of(m_mentionedDocuments.cbegin(), m_mentionedDocuments.cend(),
                                       [&](const MentionedDocument &entry) { return entry.id == document.id(); });
    if (!mentioned)
        setMentionedDocuments(m_mentionedDocuments + QList<MentionedDocument>{{document.id(), document.title()}});
    closePicker();
}

void AgentComposer::selectTranscript()
{
    setInputText(Mentions::withoutTrailingMention(m_inputText));
    setTranscriptMentioned(true);
    closePicker();
}

void AgentComposer::dismissPicker()
{
    setShowMentionPicker(false);
}

void AgentComposer::closePicker()
{
    // Closes first and clears second: the other way round, an open picker would briefly have an
    // empty search.
    setShowMentionPicker(false);
    setMentionSearchText(QString());
}

void AgentComposer::removeMention(const QUuid &documentId)
{
    // Works on a copy so that the setter can compare old and new; an id that is not in the list
    // leaves both equal and emits nothing.
    QList<MentionedDocument> kept = m_mentionedDocuments;
    kept.removeIf([&](const MentionedDocument &entry) { return entry.id == documentId; });
    setMentionedDocuments(kept);
}

void AgentComposer::removeTranscriptMention()
{
    setTranscriptMentioned(false);
}

void AgentComposer::removeFile(const QUuid &fileId)
{
    QList<AttachedFile> kept = m_attachedFiles;
    kept.removeIf([&](const AttachedFile &file) { return file.id == fileId; });
    setAttachedFiles(kept);
}

QCoro::Task<void> AgentComposer::importFile(QString path, GroqService *groq)
{
    const QString name = QFileInfo(path).fileName();
    // Only the last path component counts: with /a/notes.txt attached, /b/notes.txt is skipped as
    // well.
    if (std::any_of(m_attachedFiles.cbegin(), m_attachedFiles.cend(),
                    [&](const AttachedFile &file) { return file.name() == name; }))
        co_return;
    setProcessingFile(true);
    // The composer may go while the file is read; only a living one takes the result.
    QPointer<AgentComposer> self(this);
    std::optional<FileExtractionService::ExtractionResult> result;
    QString failure;
    // The exception is turned into text here so that the code after the wait runs for both
    // outcomes and the processing flag is reset after a failure too.
    try {
        result = co_await FileExtractionService::extractText(path, groq);
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    if (!self)
        co_return;
    // The list is read again after the wait, so files attached or removed in the meantime stay
    // that way.
    if (result)
        setAttachedFiles(m_attachedFiles + QList<AttachedFile>{{Uuid::random(), path, result->content, result->status}});
    else
        Log::line(QStringLiteral("File extraction failed: ") + failure);
    setProcessingFile(false);
}

bool AgentComposer::isSendDisabled(bool agentIsThinking) const
{
    const bool nothingToSend = isBlank(m_inputText) && m_attachedFiles.isEmpty() && m_mentionedDocuments.isEmpty()
                               && !m_transcriptMentioned;
    return nothingToSend || agentIsThinking;
}

std::optional<OutgoingMessage> AgentComposer::takeMessage(bool agentIsThinking,
                                                          const std::optional<QUuid> &activeDocumentId)
{
    if (isSendDisabled(agentIsThinking))
        return std::nullopt;
    std::optional<QList<AgentAttachment>> attachments;
    if (!m_attachedFiles.isEmpty()) {
        attachments.emplace();
        // The attachment gets an id of its own, not the file's. Its type is the last suffix in
        // lower case: "Report.PDF" gives "pdf", "a.tar.gz" gives "gz".
        for (const AttachedFile &file : m_attachedFiles)
            attachments->append(AgentAttachment(Uuid::random(), file.name(), file.content,
                                                QFileInfo(file.path).suffix().toLower(), attachmentStatus(file.status),
                                                std::nullopt));
    }
    const ComposedMessage::Typed typed = ComposedMessage::withoutTranscriptMarker(m_inputText);
    std::optional<TranscriptData> transcript;
    // Either a marker in the text or the chip asks for the transcript. Without an active document
    // there is no path to read from, and the message is composed without one.
    if ((typed.referencesTranscript || m_transcriptMentioned) && activeDocumentId)
        transcript = ComposedMessage::readTranscript(Mentions::transcriptPath(*activeDocumentId));
    OutgoingMessage message{ComposedMessage::compose(typed.text, m_mentionedDocuments, transcript),
                            std::move(attachments)};
    // Emptying starts only now because the message was built from these members. Each setter
    // signals on its own, so a slot may see a partly emptied draft.
    setInputText(QString());
    setMentionedDocuments({});
    setTranscriptMentioned(false);
    setAttachedFiles({});
    return message;
}

void AgentComposer::setAttachedFiles(const QList<AttachedFile> &files)
{
    assign(this, m_attachedFiles, files, &AgentComposer::attachedFilesChanged);
}

void AgentComposer::setProcessingFile(bool processing)
{
    assign(this, m_isProcessingFile, processing, &AgentComposer::isProcessingFileChanged);
}

void AgentComposer::setShowMentionPicker(bool show)
{
    assign(this, m_showMentionPicker, show, &AgentComposer::showMentionPickerChanged);
}

void AgentComposer::setMentionSearchText(const QString &text)
{
    assign(this, m_mentionSearchText, text, &AgentComposer::mentionSearchTextChanged);
}

// Lists are compared whole and in order, so a different order alone also counts as a change.
void AgentComposer::setMentionedDocuments(const QList<MentionedDocument> &documents)
{
    assign(this, m_mentionedDocuments, documents, &AgentComposer::mentionedDocumentsChanged);
}

void AgentComposer::setTranscriptMentioned(bool mentioned)
{
    assign(this, m_transcriptMentioned, mentioned, &AgentComposer::transcriptMentionedChanged);
}
