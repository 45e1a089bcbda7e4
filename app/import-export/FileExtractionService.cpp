/*
 * Turns a file into text short enough to hand to a model. The extension picks a reader, which runs
 * on the thread pool together with the character count; that count then decides what happens to
 * the text. Short text is returned unchanged, longer text is summarised in one request, and very
 * long text is split and summarised section by section. Without a service, long text is cut
 * instead. The functions share no state, so everything travels in arguments and in the
 * ExtractionResult, and failures leave as exceptions.
 */
#include "app/import-export/FileExtractionService.h"

#include "app/import-export/DocxText.h"
#include "app/import-export/FileExtractionError.h"
#include "app/import-export/PdfText.h"
#include "app/import-export/TextDecoding.h"
#include "app/import-export/ThreadPoolTask.h"
#include "app/llm/GroqService.h"
#include "platform/Graphemes.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace {
const QString truncationMarker = QStringLiteral("\n\n[Content truncated - file too large]");

const QString summaryInstruction =
    QStringLiteral("You are a document summarizer. Create a comprehensive summary of the following document.\n"
                   "Focus on:\n"
                   "- Main topics and themes\n"
                   "- Key points and arguments\n"
                   "- Important facts, figures, or data\n"
                   "- Conclusions or recommendations\n"
                   "\n"
                   "Keep the summary detailed enough to be useful for reference, but concise.\n"
                   "Use bullet points for clarity where appropriate.");

// Starts in mid-sentence because summarizeSection puts "You are summarizing part 2 of 5" in front
// of it.
const QString sectionInstruction = QStringLiteral(" of a large document.\n"
                                                  "Create a focused summary of this section, capturing:\n"
                                                  "- Main points covered in this section\n"
                                                  "- Key details and information\n"
                                                  "- Any important data or conclusions\n"
                                                  "\n"
                                                  "Be concise but comprehensive.");

// Covers the Unicode next-line, line separator and paragraph separator characters as well as the
// ASCII breaks, so a section does not start with any of them.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r' || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

QJsonArray messagesOf(const QString &system, const QString &user)
{
    return {QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), system}},
            QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), user}}};
}

QString readFailure(const QString &detail)
{
    return QStringLiteral("Failed to read text file: ") + detail;
}

FileExtractionError tooLarge()
{
    return FileExtractionError::extractionFailed(QStringLiteral("File too large"));
}

/// The text of the PDF's first pages, with a line saying where it was cut when the file has more.
QString readPdf(const QString &path)
{
    // Tested before parsing, so an oversized file is refused without being opened as a PDF.
    if (QFileInfo(path).size() > FileExtractionService::maxPdfFileBytes)
        throw tooLarge();
    const PdfText::Pages pages = PdfText::extractPages(path, FileExtractionService::maxPdfPages);
    if (pages.text.isEmpty())
        throw FileExtractionError::extractionFailed(QStringLiteral("Failed to extract text from PDF"));
    if (pages.count <= FileExtractionService::maxPdfPages)
        return pages.text;
    // The note becomes part of the text: it is counted in extractedLength, goes to the model with
    // the rest, and is lost again if extractText cuts the end off.
    return pages.text + QStringLiteral("\n[Content truncated - only the first %1 of %2 pages were read]")
                            .arg(FileExtractionService::maxPdfPages)
                            .arg(pages.count);
}
} // namespace

QString FileExtractionService::rawValue(ProcessingStatus status)
{
    switch (status) {
    case ProcessingStatus::fullText:
        return QStringLiteral("fullText");
    case ProcessingStatus::summarized:
        return QStringLiteral("summarized");
    case ProcessingStatus::chunkedSummary:
        return QStringLiteral("chunkedSummary");
    }
    return {};
}

// Inverts rawValue by trying each status, so the two cannot drift apart, but a new status must be
// added to this list to be recognised. The comparison is case-sensitive.
std::optional<FileExtractionService::ProcessingStatus> FileExtractionService::statusFromRawValue(const QString &raw)
{
    for (auto status : {ProcessingStatus::fullText, ProcessingStatus::summarized, ProcessingStatus::chunkedSummary})
        if (rawValue(status) == raw)
            return status;
    return std::nullopt;
}

std::optional<FileExtractionService::FileKind> FileExtractionService::fileKind(const QString &extension)
{
    const QString lower = extension.toLower();
    if (lower == u"pdf")
        return FileKind::pdf;
    if (lower == u"txt" || lower == u"text")
        return FileKind::plainText;
    if (lower == u"md" || lower == u"markdown")
        return FileKind::markdown;
    if (lower == u"docx")
        return FileKind::docx;
    return std::nullopt;
}

QString FileExtractionService::readTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileExtractionError::extractionFailed(readFailure(file.errorString()));
    if (file.size() > maxTextFileBytes)
        throw tooLarge();
    // The size is checked again on the bytes read, for files that grow while they are read.
    const QByteArray bytes = file.read(maxTextFileBytes + 1);
    // One byte more than the limit was requested, so a file of exactly the limit passes while a
    // longer one shows itself by that extra byte.
    if (bytes.size() > maxTextFileBytes)
        throw tooLarge();
    // read() returns a plain byte array even on failure, so only the error state tells a failed
    // read from an empty or shorter file.
    if (file.error() != QFileDevice::NoError)
        throw FileExtractionError::extractionFailed(readFailure(file.errorString()));
    return TextDecoding::decode(bytes);
}

QString FileExtractionService::readKind(FileKind kind, const QString &path)
{
    switch (kind) {
    case FileKind::pdf:
        return readPdf(path);
    case FileKind::plainText:
    case FileKind::markdown:
        return readTextFile(path);
    case FileKind::docx:
        return DocxText::extract(path);
    }
    return {};
}

FileExtractionService::ExtractionResult FileExtractionService::readCounted(FileKind kind, const QString &path)
{
    QString text = readKind(kind, path);
    // Counted before the text is moved into the result, since a moved-from string no longer has
    // reliable content. The count is in graphemes, not in UTF-16 units as size() would give.
    const qsizetype length = Graphemes::count(text);
    return {QString(), std::move(text), ProcessingStatus::fullText, length};
}

// The path is taken by value so that it outlives each suspension. The service is a plain pointer
// used after the file has been read, so the caller must keep it alive until the task ends.
QCoro::Task<FileExtractionService::ExtractionResult> FileExtractionService::extractText(QString path,
                                                                                        GroqService *service)
{
    const QFileInfo info(path);
    // A file that does not exist passes this test and fails later, either for its extension or in
    // the reader.
    if (info.exists() && !info.isReadable())
        throw FileExtractionError::accessDenied();
    // Only the part after the last dot counts: "report.v2.PDF" gives "PDF". The case is kept for
    // the error message, as fileKind does its own lower-casing.
    const QString extension = info.fileName().contains(u'.') ? info.suffix() : QString();
    const auto kind = fileKind(extension);
    if (!kind)
        throw FileExtractionError::unsupportedFileType(extension);
    ExtractionResult result = co_await onThreadPool(&FileExtractionService::readCounted, *kind, path);
    result.fileName = info.fileName();
    // The limit itself is already too long: 32003 characters are returned whole, 32004 are not.
    if (result.extractedLength < wholeTextLimit)
        co_return result;
    const QString text = result.content;
    if (!service) {
        // The status stays fullText here and extractedLength keeps the full count, so only the
        // marker in the content shows the cut. Cutting at a grapheme boundary avoids splitting a
        // character.
        result.content = text.left(Graphemes::advance(text, 0, keptLength)) + truncationMarker;
    } else if (result.extractedLength < singleSummaryLimit) {
        result.content = co_await summarize(text, service);
        result.status = ProcessingStatus::summarized;
    } else {
        // Reached from 128004 characters on, which at 30000 per section makes at least five
        // requests.
        result.content = co_await summarizeInChunks(text, service);
        result.status = ProcessingStatus::chunkedSummary;
    }
    co_return result;
}

// Positions are UTF-16 indexes into the whole text, while lengths are counted in graphemes. For
// plain ASCII with length 30000, the first cut is at 30000 and the search starts at 29500. A blank
// line at 29800 ends the section there, and the next one starts at 29802, past both line feeds.
QStringList FileExtractionService::splitIntoChunks(const QString &text, qsizetype length)
{
    QStringList chunks;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype cut = Graphemes::advance(text, start, length);
        // The last section runs to the end of the text and is not shortened to a blank line.
        if (cut < text.size()) {
            // With a length below the search window, stepping back would land in the previous
            // section; the maximum keeps the search inside this one.
            const qsizetype window = std::max(start, Graphemes::retreat(text, cut, blankLineWindow));
            // Only two adjacent line feeds count, and both must lie before the cut. The view
            // starts at index 0, so the result needs no offset.
            const qsizetype blank = QStringView(text).first(cut).indexOf(u"\n\n", window);
            if (blank >= 0)
                cut = blank;
        }
        chunks << text.mid(start, cut - start);
        start = cut;
        // Without this skip, a section cut at a blank line would leave its line feeds at the head
        // of the next.
        while (start < text.size() && isLineBreak(text[start]))
            ++start;
    }
    return chunks;
}

QCoro::Task<QString> FileExtractionService::summarize(QString text, GroqService *service)
{
    const QJsonObject reply = co_await service->chat(
        messagesOf(summaryInstruction, QStringLiteral("Please summarize this document:\n\n") + text));
    const QJsonValue content = reply.value(QStringLiteral("content"));
    // With a single request there is nothing to fall back on, so a reply without text fails the
    // extraction. An empty string still counts as content.
    if (!content.isString())
        throw FileExtractionError::summarizationFailed(QStringLiteral("No content in response"));
    co_return QStringLiteral("[SUMMARY]\n") + content.toString();
}

QCoro::Task<QString> FileExtractionService::summarizeInChunks(QString text, GroqService *service, qsizetype length)
{
    const QStringList chunks = splitIntoChunks(text, length);
    QStringList sections;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        // Each request is awaited before the next starts, which keeps the sections in document
        // order. An exception from the service ends the whole run and discards the summaries
        // gathered so far.
        const QString summary = co_await summarizeSection(chunks[i], i + 1, chunks.size(), service);
        // The summary is inserted last: a later arg() call would replace any "%1" that happens to
        // stand in the model's text.
        sections << QStringLiteral("### Section %1\n%2").arg(i + 1).arg(summary);
    }
    co_return QStringLiteral("[CHUNKED SUMMARY - %1 sections]\n\n").arg(chunks.size())
        + sections.join(QStringLiteral("\n\n"));
}

QCoro::Task<QString> FileExtractionService::summarizeSection(QString chunk, qsizetype number, qsizetype count,
                                                             GroqService *service)
{
    const QString system =
        QStringLiteral("You are summarizing part %1 of %2").arg(number).arg(count) + sectionInstruction;
    const QJsonObject reply = co_await service->chat(messagesOf(system, chunk));
    const QJsonValue content = reply.value(QStringLiteral("content"));
    // A reply without text costs only this section: the placeholder takes its place and the
    // remaining sections are still summarised.
    if (!content.isString())
        co_return QStringLiteral("[Section %1 summary failed]").arg(number);
    co_return content.toString();
}
