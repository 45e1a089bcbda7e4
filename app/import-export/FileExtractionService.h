#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

class GroqService;

/// Turns a file attached to an agent message into text the agent can read: the whole text when it is
/// short, a model summary when it is long, a summary in numbered sections when it is very long, and the
/// cut beginning when no language-model service is given. Failures are FileExtractionError (or the
/// language-model service's own errors, unchanged). Holds no state.
class FileExtractionService
{
public:
    enum class ProcessingStatus { fullText, summarized, chunkedSummary };
    enum class FileKind { pdf, plainText, markdown, docx };

    struct ExtractionResult
    {
        QString fileName;
        QString content;
        ProcessingStatus status = ProcessingStatus::fullText;
        /// Characters of the extracted text before any summarising or cutting.
        qsizetype extractedLength = 0;
    };

    /// Texts below this many characters are passed on whole.
    static constexpr qsizetype wholeTextLimit = 32004;
    /// Texts below this many characters are summarised in one request.
    static constexpr qsizetype singleSummaryLimit = 128004;
    /// Characters of one section of a sectioned summary.
    static constexpr qsizetype chunkLength = 30000;
    /// Characters at the end of a section searched for a blank line to end it at.
    static constexpr qsizetype blankLineWindow = 500;
    /// Characters kept when no language-model service is given.
    static constexpr qsizetype keptLength = 32000;
    /// The most bytes a text file may have.
    static constexpr qint64 maxTextFileBytes = 64 * 1024 * 1024;
    /// The most bytes a PDF file may have.
    static constexpr qint64 maxPdfFileBytes = 256 * 1024 * 1024;
    /// The most pages of a PDF file that are read; the text of a longer one is cut there and says so.
    static constexpr int maxPdfPages = 2000;

    /// "fullText", "summarized", "chunkedSummary".
    static QString rawValue(ProcessingStatus status);
    static std::optional<ProcessingStatus> statusFromRawValue(const QString &raw);

    /// The text of the file at path, as the agent receives it; service may be null. A file that exists but
    /// may not be read is denied access. The file is read, parsed and counted on the thread pool: a long PDF takes
    /// seconds.
    static QCoro::Task<ExtractionResult> extractText(QString path, GroqService *service);

    /// The kind of a file extension, tested lower-cased; none for any other.
    static std::optional<FileKind> fileKind(const QString &extension);
    /// A text file's bytes decoded (UTF-8, Windows-1252, ISO Latin 1).
    static QString readTextFile(const QString &path);
    /// The text cut into sections of at most chunk length characters, each ending at the first blank line
    /// of its last 500 characters when there is one; line breaks between sections are dropped.
    static QStringList splitIntoChunks(const QString &text, qsizetype length = chunkLength);
    /// "[SUMMARY]\n" + the model's summary of the whole text.
    static QCoro::Task<QString> summarize(QString text, GroqService *service);
    /// The sections' summaries, one request at a time, under numbered headings.
    static QCoro::Task<QString> summarizeInChunks(QString text, GroqService *service, qsizetype length = chunkLength);
    /// The model's summary of section number of count.
    static QCoro::Task<QString> summarizeSection(QString chunk, qsizetype number, qsizetype count,
                                                 GroqService *service);

private:
    static QString readKind(FileKind kind, const QString &path);
    /// The file's whole text and its length, without the file's name; run on the thread pool, as counting the
    /// characters of a long text takes as long as reading it.
    static ExtractionResult readCounted(FileKind kind, const QString &path);
};
