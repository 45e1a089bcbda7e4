/*
 * Checks that a suggestion survives being written to JSON and read back, and that input which
 * doesn't parse gives nullopt. minimal() builds a suggestion with just the four required fields
 * and complete() adds the optional ones on top, so the tests can tell what each group writes. Type
 * names are checked on their own first, then inside the JSON object, where one bad name fails the
 * whole read.
 */
#include "app/suggestions/Suggestion.h"

#include "support/TestSupport.h"

#include <QJsonArray>

namespace {
// One input text and the type it should parse to; nullopt means the text names no type. PrintTo
// shows the case by its short name when Google Test reports it.
struct TypeNameCase
{
    const char *name;
    QString text;
    std::optional<SuggestionType> type;
    friend void PrintTo(const TypeNameCase &c, std::ostream *out) { *out << c.name; }
};

class SuggestionTypeNames : public ::testing::TestWithParam<TypeNameCase>
{
};

TEST_P(SuggestionTypeNames, MatchTheRawValueExactly)
{
    EXPECT_EQ(SuggestionTypes::fromRawValue(GetParam().text), GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(
    , SuggestionTypeNames,
    ::testing::Values(TypeNameCase{"camelCase", QStringLiteral("factCheck"), SuggestionType::factCheck},
                      TypeNameCase{"snakeCase", QStringLiteral("fact_check"), std::nullopt},
                      TypeNameCase{"capitalised", QStringLiteral("FactCheck"), std::nullopt},
                      TypeNameCase{"capitalisedSimple", QStringLiteral("Grammar"), std::nullopt},
                      TypeNameCase{"lastType", QStringLiteral("general"), SuggestionType::general},
                      TypeNameCase{"unrelated", QStringLiteral("spelling"), std::nullopt},
                      TypeNameCase{"empty", QString(), std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SuggestionTypes, EveryTypeReadsBackFromItsRawValueInDeclarationOrder)
{
    const QList<SuggestionType> all = SuggestionTypes::all();
    QStringList names;
    for (const SuggestionType type : all) {
        names.append(SuggestionTypes::rawValue(type));
        // Parses the name just appended, so each type is tied to its own spelling before the list
        // is compared as a whole.
        EXPECT_EQ(SuggestionTypes::fromRawValue(names.last()), type);
    }
    // Order counts as well as spelling: swapping two entries of all() fails here.
    EXPECT_EQ(names, (QStringList{QStringLiteral("grammar"), QStringLiteral("factCheck"), QStringLiteral("reference"),
                                  QStringLiteral("style"), QStringLiteral("clarity"), QStringLiteral("general")}));
}

Suggestion minimal()
{
    Suggestion suggestion;
    suggestion.id = QUuid::fromString(QStringLiteral("6F9619FF-8B86-4011-B42D-00CF4FC964FF"));
    suggestion.type = SuggestionType::style;
    suggestion.content = QStringLiteral("Shorter reads better.");
    // 123 ms past a whole second, so a format that dropped milliseconds would read back a
    // different time.
    suggestion.createdAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    return suggestion;
}

Suggestion complete()
{
    Suggestion suggestion = minimal();
    suggestion.type = SuggestionType::factCheck;
    suggestion.originalText = QStringLiteral("in 1999");
    suggestion.replacementText = QStringLiteral("in 2001");
    // The second number, 7, matches the length of "in 1999".
    suggestion.position = SuggestionPosition{12, 7};
    suggestion.confidence = 0.85;
    suggestion.sources = QStringList{QStringLiteral("https://example.com/a"), QStringLiteral("Smith 2020")};
    return suggestion;
}

TEST(Suggestion, AllFieldsSurviveARoundTrip)
{
    const Suggestion suggestion = complete();
    EXPECT_EQ(Suggestion::fromJson(suggestion.toJson()), suggestion);
}

TEST(Suggestion, AbsentOptionalFieldsWriteNoKeysAndReadBackAbsent)
{
    const QJsonObject json = minimal().toJson();

    // An absent field must leave its key out, not write null, so exactly four names may remain.
    QStringList keys = json.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("content"), QStringLiteral("createdAt"), QStringLiteral("id"),
                                 QStringLiteral("type")}));
    const std::optional<Suggestion> read = Suggestion::fromJson(json);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->originalText);
    EXPECT_FALSE(read->replacementText);
    EXPECT_FALSE(read->position);
    EXPECT_FALSE(read->confidence);
    EXPECT_FALSE(read->sources);
    EXPECT_EQ(*read, minimal());
}

TEST(Suggestion, TheTypeIsWrittenAsItsRawValue)
{
    EXPECT_EQ(complete().toJson().value(u"type").toString(), QStringLiteral("factCheck"));
}

class SuggestionRequiredKeys : public ::testing::TestWithParam<const char *>
{
};

TEST_P(SuggestionRequiredKeys, AMissingOneFailsTheRead)
{
    // Starts from complete(), which reads back as shown above, so the one removed key is the sole
    // cause of the failure.
    QJsonObject json = complete().toJson();
    json.remove(QString::fromLatin1(GetParam()));
    EXPECT_FALSE(Suggestion::fromJson(json));
}

INSTANTIATE_TEST_SUITE_P(, SuggestionRequiredKeys, ::testing::Values("id", "type", "content", "createdAt"),
                         [](const auto &info) { return std::string(info.param); });

TEST(Suggestion, ATypeNameInAnotherCaseFailsTheRead)
{
    QJsonObject json = minimal().toJson();
    // insert() replaces the "style" already there. "FactCheck" differs from the valid "factCheck"
    // in its first letter alone, and that is enough to reject the suggestion.
    json.insert(u"type", QStringLiteral("FactCheck"));
    EXPECT_FALSE(Suggestion::fromJson(json));
}
} // namespace
