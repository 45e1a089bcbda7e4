#pragma once

#include "Models/AgentAttachment.h"
#include "app/import-export/FileExtractionService.h"
#include "app/sidebar/Mentions.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class Document;
class GroqService;

/// A file read for the next message.
struct AttachedFile
{
    QUuid id;
    /// The chosen file; its last path component is its name everywhere in the composer.
    QString path;
    /// What the extraction returned for the agent: the whole text or a summary.
    QString content;
    FileExtractionService::ProcessingStatus status = FileExtractionService::ProcessingStatus::fullText;

    QString name() const;
    friend bool operator==(const AttachedFile &, const AttachedFile &) = default;
};

/// What the composer hands the agent on send.
struct OutgoingMessage
{
    QString text;
    /// None without attached files, never an empty list.
    std::optional<QList<AgentAttachment>> attachments;
};

/// The state of the agent sidebar's composer and its rules: the typed text, whose trailing @-word opens the
/// mention picker; the mentioned documents and the transcript reference; the attached files and their
/// extraction; whether send is possible, and the message a send makes. It holds no widget and calls no agent:
/// the sidebar view shows it and hands the outgoing message on.
class AgentComposer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString inputText READ inputText WRITE setInputText NOTIFY inputTextChanged)
    Q_PROPERTY(QList<AttachedFile> attachedFiles READ attachedFiles NOTIFY attachedFilesChanged)
    Q_PROPERTY(bool isProcessingFile READ isProcessingFile NOTIFY isProcessingFileChanged)
    Q_PROPERTY(bool showMentionPicker READ showMentionPicker NOTIFY showMentionPickerChanged)
    Q_PROPERTY(QString mentionSearchText READ mentionSearchText NOTIFY mentionSearchTextChanged)
    Q_PROPERTY(QList<MentionedDocument> mentionedDocuments READ mentionedDocuments NOTIFY mentionedDocumentsChanged)
    Q_PROPERTY(bool transcriptMentioned READ transcriptMentioned NOTIFY transcriptMentionedChanged)

public:
    explicit AgentComposer(QObject *parent = nullptr);

    QString inputText() const { return m_inputText; }
    /// Takes the typed text; every change opens, updates or closes the mention picker.
    void setInputText(const QString &text);
    QList<AttachedFile> attachedFiles() const { return m_attachedFiles; }
    bool isProcessingFile() const { return m_isProcessingFile; }
    bool showMentionPicker() const { return m_showMentionPicker; }
    QString mentionSearchText() const { return m_mentionSearchText; }
    QList<MentionedDocument> mentionedDocuments() const { return m_mentionedDocuments; }
    bool transcriptMentioned() const { return m_transcriptMentioned; }

    /// Replaces the trailing @-word with a mention of the document (once per document) and closes the picker.
    void selectDocument(const Document &document);
    /// Replaces the trailing @-word with the transcript reference and closes the picker.
    void selectTranscript();
    /// Closes the picker, leaving the text and the search as they are.
    void dismissPicker();
    void removeMention(const QUuid &documentId);
    void removeTranscriptMention();
    void removeFile(const QUuid &fileId);

    /// Reads the file's text for the next message; a file whose name is attached already is not read again.
    /// A failure is logged and attaches nothing.
    QCoro::Task<void> importFile(QString path, GroqService *groq);

    /// Nothing to send (no text but spaces and tabs, no file, no mention, no transcript), or the agent works.
    bool isSendDisabled(bool agentIsThinking) const;
    /// The message of a send, the composer emptied; none when send is not possible. The transcript of the
    /// focused document is read when the text or a chip references it.
    std::optional<OutgoingMessage> takeMessage(bool agentIsThinking, const std::optional<QUuid> &activeDocumentId);

Q_SIGNALS:
    void inputTextChanged();
    void attachedFilesChanged();
    void isProcessingFileChanged();
    void showMentionPickerChanged();
    void mentionSearchTextChanged();
    void mentionedDocumentsChanged();
    void transcriptMentionedChanged();

private:
    void handleInputChange(const QString &text);
    void closePicker();
    void setAttachedFiles(const QList<AttachedFile> &files);
    void setProcessingFile(bool processing);
    void setShowMentionPicker(bool show);
    void setMentionSearchText(const QString &text);
    void setMentionedDocuments(const QList<MentionedDocument> &documents);
    void setTranscriptMentioned(bool mentioned);

    QString m_inputText;
    QList<AttachedFile> m_attachedFiles;
    bool m_isProcessingFile = false;
    bool m_showMentionPicker = false;
    QString m_mentionSearchText;
    QList<MentionedDocument> m_mentionedDocuments;
    bool m_transcriptMentioned = false;
};
