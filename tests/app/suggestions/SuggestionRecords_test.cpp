/*
 * Pins the fixed strings of two small vocabularies: the document types with their raw and display
 * names, and the messages of the service errors. Raw values have to survive a round trip, and the
 * messages are compared in full, so rewording one means changing it here too.
 */
#include "app/suggestions/DocumentType.h"
#include "app/suggestions/SuggestionServiceError.h"

#include "support/TestSupport.h"

namespace {
TEST(DocumentTypes, RawValuesReadBackExactlyAndDisplayNamesAreFixed)
{
    const QList<DocumentType> all = DocumentTypes::all();
    ASSERT_EQ(all.size(), 5);
    QStringList names;
    for (const DocumentType type : all) {
        names.append(DocumentTypes::displayName(type));
        // Reading a raw value back must give the same type; otherwise two types would share a raw
        // value or one would be unreadable.
        EXPECT_EQ(DocumentTypes::fromRawValue(DocumentTypes::rawValue(type)), type);
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Creative Writing"), QStringLiteral("Factual/Academic"),
                                  QStringLiteral("Journal/Personal"), QStringLiteral("Technical Documentation"),
                                  QStringLiteral("General")}));
    EXPECT_EQ(DocumentTypes::rawValue(DocumentType::technical), QStringLiteral("technical"));
    // Matching is exact, so a capitalised name is refused just like an unknown one.
    EXPECT_FALSE(DocumentTypes::fromRawValue(QStringLiteral("Creative")));
    EXPECT_FALSE(DocumentTypes::fromRawValue(QStringLiteral("poetry")));
}

TEST(SuggestionServiceErrors, DescriptionsAreTheTextsTheUserReads)
{
    const SuggestionServiceError invalid =
        SuggestionServiceError::invalidResponse(QStringLiteral("No content in response"));
    EXPECT_EQ(invalid.errorDescription(), QStringLiteral("Invalid response from analysis: No content in response"));
    // what() returns a C string, so its characters are compared and not the pointers.
    EXPECT_STREQ(invalid.what(), "Invalid response from analysis: No content in response");
    EXPECT_EQ(SuggestionServiceError::notConfigured().errorDescription(),
              QStringLiteral("SuggestionService not configured with required dependencies"));
    EXPECT_EQ(SuggestionServiceError::analysisTimeout().errorDescription(),
              QStringLiteral("Analysis request timed out"));
    EXPECT_EQ(SuggestionServiceError::contentTooShort().errorDescription(),
              QStringLiteral("Document content too short for analysis"));
}
} // namespace
