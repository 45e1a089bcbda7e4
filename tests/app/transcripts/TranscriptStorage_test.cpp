/*
 * Pins down how a transcript is kept on disk: one JSON file for each document, named after its id,
 * with a fixed key order and whole seconds in UTC. Most tests go through the shared storage in a
 * temporary folder and compare raw bytes as well as loaded values, since a file can exist without
 * being readable. Marking reads the stored transcript, changes it and writes it back, so it needs
 * a readable file. The last group calls the parser directly, without touching the disk, to show
 * which variations in the JSON are accepted.
 */
#include "app/transcripts/TranscriptStorage.h"

#include "app/transcripts/TranscriptFile.h"
#include "app/transcripts/TranscriptStorageError.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {
using Option = TranscriptProcessingOption;

// Written in lower case while the expected file name is in upper case, so the tests notice if the
// conversion is lost.
const QUuid documentId = QUuid::fromString(QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"));

// Chosen to be awkward to write: the text holds quotes and a line break that need escaping, and
// the time carries 700 milliseconds that the file does not keep.
TranscriptData sample(std::optional<QSet<Option>> options = std::nullopt)
{
    return TranscriptData(QUuid::fromString(QStringLiteral("{11111111-2222-4333-8444-555555555555}")),
                          QStringLiteral("go \"forward\"\nten meters"),
                          QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, 700), Qt::UTC), 83.4, false, options);
}

class TranscriptStorageTest : public TempFoldersTest
{
protected:
    // Asks the storage for the location, so the helpers below read and write the very file it
    // uses.
    QString path() const { return TranscriptStorage::shared().fileURL(documentId).toLocalFile(); }

    // Gives an empty array when the file cannot be opened, so a missing file shows up as a failed
    // comparison.
    QByteArray fileBytes() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Plants raw bytes that save() would not produce. A failed assertion in here ends only this
    // helper, not the test that called it.
    void writeFile(const QByteArray &bytes) const
    {
        // Nothing has been saved yet when this runs, so the folder may still be missing.
        QDir().mkpath(documentsDir());
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

TEST_F(TranscriptStorageTest, FileIsTheUpperCaseIdBesideTheBodies)
{
    EXPECT_EQ(path(), QDir(documentsDir()).filePath(QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D.transcript.json")));
    EXPECT_FALSE(TranscriptStorage::shared().exists(documentId));
    EXPECT_FALSE(TranscriptStorage::shared().load(documentId));
    // Asking whether a transcript exists, or loading it, must not create the file.
    EXPECT_FALSE(QFileInfo::exists(documentsDir() + QStringLiteral("/0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D.transcript.json")));
}

TEST_F(TranscriptStorageTest, WritesKeysInOrderWithWholeSecondsInUtc)
{
    TranscriptStorage::shared().save(sample(), documentId);
    // Compared byte for byte, which fixes the key order, the escaping and the absence of a
    // processingOptions key when there are no options.
    EXPECT_EQ(fileBytes(), QByteArray(R"({"id":"11111111-2222-4333-8444-555555555555","text":"go \"forward\"\nten meters",)"
                                      R"("recordedAt":"2025-03-01T14:05:09Z","duration":83.4,"isProcessed":false})"));
    const std::optional<TranscriptData> loaded = TranscriptStorage::shared().load(documentId);
    ASSERT_TRUE(loaded);
    // The time saved as 14:05:09.700 comes back as 14:05:09, so a loaded transcript need not equal
    // the one that was saved.
    EXPECT_EQ(loaded->recordedAt, QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9), Qt::UTC));
    EXPECT_EQ(loaded->text, sample().text);
    EXPECT_FALSE(loaded->processingOptions);
}

TEST_F(TranscriptStorageTest, EmptyOptionsAreAnEmptyArrayNotAbsent)
{
    TranscriptStorage::shared().save(sample(QSet<Option>{}), documentId);
    EXPECT_TRUE(fileBytes().endsWith(R"("isProcessed":false,"processingOptions":[]})"));
    const std::optional<TranscriptData> loaded = TranscriptStorage::shared().load(documentId);
    ASSERT_TRUE(loaded);
    // An empty set and no set are different answers: [] loads as a set with nothing in it, an
    // absent key as no set at all.
    ASSERT_TRUE(loaded->processingOptions);
    EXPECT_TRUE(loaded->processingOptions->isEmpty());
}

TEST_F(TranscriptStorageTest, WriteReplacesTheFileLeavingNoTemporaryBehind)
{
    TranscriptStorage::shared().save(sample(), documentId);
    TranscriptData second = sample();
    second.text = QStringLiteral("second");
    TranscriptStorage::shared().save(second, documentId);
    EXPECT_EQ(TranscriptStorage::shared().load(documentId)->text, QStringLiteral("second"));
    // Hidden files are counted too, so a leftover temporary file would be noticed even under a
    // name starting with a dot.
    EXPECT_EQ(QDir(documentsDir()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(TranscriptStorageTest, MarkProcessedReplacesTheSet)
{
    TranscriptStorage::shared().save(sample(), documentId);
    TranscriptStorage::shared().markProcessed(documentId, {Option::summarize, Option::turnIntoNotes});
    // The second call overwrites the first, so the result is sortItOut alone and not a union of
    // three options.
    TranscriptStorage::shared().markProcessed(documentId, {Option::sortItOut});
    const std::optional<TranscriptData> loaded = TranscriptStorage::shared().load(documentId);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->isProcessed);
    EXPECT_EQ(loaded->processingOptions, QSet<Option>{Option::sortItOut});
    // Marking keeps the identity of the transcript; only its processing state changes.
    EXPECT_EQ(loaded->id, sample().id);
}

TEST_F(TranscriptStorageTest, MarkProcessedWithoutAFileThrowsAndCreatesNone)
{
    try {
        TranscriptStorage::shared().markProcessed(documentId, {Option::summarize});
        // Reached only if nothing was thrown. FAIL() returns from the test without throwing, so
        // the handler below does not catch it.
        FAIL() << "no error";
    } catch (const TranscriptStorageError &error) {
        EXPECT_EQ(error.kind(), TranscriptStorageError::Kind::notFound);
        EXPECT_EQ(error.message(), QStringLiteral("Transcript not found"));
    }
    // A failed mark must not leave behind a file made up from the options alone.
    EXPECT_FALSE(TranscriptStorage::shared().exists(documentId));
}

TEST_F(TranscriptStorageTest, UndecodableFileExistsButLoadsAsNone)
{
    // Cut off in the middle of an object, as after an interrupted write.
    writeFile("{\"id\":");
    // Existence looks only at the file, not at its content, so true here is no promise that load()
    // gives a transcript.
    EXPECT_TRUE(TranscriptStorage::shared().exists(documentId));
    EXPECT_FALSE(TranscriptStorage::shared().load(documentId));
    EXPECT_THROW(TranscriptStorage::shared().markProcessed(documentId, {}), TranscriptStorageError);
    // The damaged file is left as it was, so a failed mark does not destroy what might still be
    // recovered.
    EXPECT_EQ(fileBytes(), QByteArray("{\"id\":"));
}

TEST_F(TranscriptStorageTest, RemoveOfAMissingFileIsQuiet)
{
    // Nothing has been saved yet; removing must simply return, so callers need not check first.
    TranscriptStorage::shared().remove(documentId);
    TranscriptStorage::shared().save(sample(), documentId);
    TranscriptStorage::shared().remove(documentId);
    EXPECT_FALSE(TranscriptStorage::shared().exists(documentId));
}

// A piece of JSON and whether the parser should accept it; the values it yields are not compared
// here.
struct FileCase
{
    const char *name;
    const char *json;
    bool readable;
};

class TranscriptFileForm : public ::testing::TestWithParam<FileCase>
{
};

TEST_P(TranscriptFileForm, RefusesAnythingButTheStoredForm)
{
    EXPECT_EQ(parseTranscriptFile(QByteArray(GetParam().json)).has_value(), GetParam().readable);
}

// The opening keys shared by the cases that vary what follows. It ends with a comma and has no
// braces, so each case must add "{" before it and at least one more key after it.
#define FIELDS_BEFORE_DATE R"("id":"11111111-2222-4333-8444-555555555555","text":"t",)"

// Order and extra keys are forgiven, but a wrong form is not. The offset case names the same
// instant as the stored form, since 15:05:09+01:00 is 14:05:09Z, and is still refused. An unknown
// option refuses the whole file, unlike the action preferences, where an unknown name is merely
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, TranscriptFileForm,
    ::testing::Values(
        FileCase{"stored_form", "{" FIELDS_BEFORE_DATE R"("recordedAt":"2025-03-01T14:05:09Z","duration":1,"isProcessed":true})", true},
        FileCase{"keys_in_any_order_and_unknown_keys",
                 R"({"isProcessed":true,"extra":1,"duration":1,"recordedAt":"2025-03-01T14:05:09Z","text":"t","id":"11111111-2222-4333-8444-555555555555"})",
                 true},
        FileCase{"lower_case_id_read", R"({"id":"aaaaaaaa-2222-4333-8444-555555555555","text":"t","recordedAt":"2025-03-01T14:05:09Z","duration":1,"isProcessed":true})", true},
        FileCase{"fraction_of_a_second_refused", "{" FIELDS_BEFORE_DATE R"("recordedAt":"2025-03-01T14:05:09.5Z","duration":1,"isProcessed":true})", false},
        FileCase{"offset_refused", "{" FIELDS_BEFORE_DATE R"("recordedAt":"2025-03-01T15:05:09+01:00","duration":1,"isProcessed":true})", false},
        FileCase{"no_zone_refused", "{" FIELDS_BEFORE_DATE R"("recordedAt":"2025-03-01T14:05:09","duration":1,"isProcessed":true})", false},
        FileCase{"date_only_refused", "{" FIELDS_BEFORE_DATE R"("recordedAt":"2025-03-01","duration":1,"isProcessed":true})", false},
        FileCase{"impossible_date_refused", "{" FIELDS_BEFORE_DATE R"("recordedAt":"2025-02-30T14:05:09Z","duration":1,"isProcessed":true})", false},
        FileCase{"missing_is_processed", "{" FIELDS_BEFORE_DATE R"("recordedAt":"2025-03-01T14:05:09Z","duration":1})", false},
        FileCase{"duration_as_text", "{" FIELDS_BEFORE_DATE R"("recordedAt":"2025-03-01T14:05:09Z","duration":"1","isProcessed":true})", false},
        FileCase{"unknown_option", "{" FIELDS_BEFORE_DATE R"("recordedAt":"2025-03-01T14:05:09Z","duration":1,"isProcessed":true,"processingOptions":["dance"]})", false},
        FileCase{"an_array", "[]", false}, FileCase{"empty_file", "", false}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace
