/*
 * Checks how an OTOperation is read from JSON and written back, which input it refuses, and what a
 * new OTManager holds. Accepted rows go through reading, comparison with an expected value and
 * writing, so both directions are pinned by the same data. Refused rows have to end in
 * BackendClientError.
 */
#include "app/collaboration/OTManager.h"
#include "app/collaboration/OTOperation.h"

#include "platform/backend/BackendClientError.h"
#include "support/TestSupport.h"

#include <QJsonDocument>

namespace {
QJsonObject object(const char *json)
{
    // Text that doesn't parse, or whose root isn't an object, gives an empty object and no error,
    // so a typo in a row isn't reported here.
    return QJsonDocument::fromJson(json).object();
}

struct ReadCase
{
    const char *name;
    const char *json;
    OTOperation read;
    // Differs from `json` where the input holds nulls or unknown keys, since neither is written
    // back.
    const char *writtenBack;
};

class OTOperationReadTest : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(OTOperationReadTest, ReadsAndWritesBackLeavingAbsentFieldsOut)
{
    const ReadCase &row = GetParam();
    const OTOperation operation = OTOperation::fromJson(object(row.json));
    EXPECT_EQ(operation, row.read);
    // Compared as parsed objects, so key order and spacing don't count.
    EXPECT_EQ(operation.toJson(), object(row.writtenBack));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OTOperationReadTest,
    ::testing::Values(
        ReadCase{"retain_alone", R"({"type": "retain"})", {OTOperationType::retain, {}, {}, {}}, R"({"type": "retain"})"},
        ReadCase{"insert_with_every_field", R"({"type": "insert", "position": 4, "content": "ab", "length": 2})",
                 {OTOperationType::insert, 4, QStringLiteral("ab"), 2},
                 R"({"type": "insert", "position": 4, "content": "ab", "length": 2})"},
        ReadCase{"nulls_and_unknown_keys_read_as_absent",
                 R"({"type": "delete", "position": null, "content": null, "length": 3, "by": "x"})",
                 {OTOperationType::del, {}, {}, 3}, R"({"type": "delete", "length": 3})"}),
    [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

class OTOperationRefusedTest : public ::testing::TestWithParam<const char *>
{
};

TEST_P(OTOperationRefusedTest, FailsToRead)
{
    EXPECT_THROW(OTOperation::fromJson(object(GetParam())), BackendClientError);
}

INSTANTIATE_TEST_SUITE_P(Cases, OTOperationRefusedTest,
                         ::testing::Values(R"({"type": "replace"})", R"({"type": "Insert"})", R"({"position": 1})",
                                           R"({"type": "insert", "position": "1"})",
                                           R"({"type": "insert", "content": 5})", R"({"type": 1})"));
} // namespace

TEST(OTOperation, TypeTextsMatchExactly)
{
    for (const OTOperationType type : {OTOperationType::insert, OTOperationType::del, OTOperationType::retain})
        EXPECT_EQ(otOperationTypeFromText(rawText(type)), type);
    // The round trip above would also pass with a wrong but consistent text, so the wire form is
    // pinned here.
    EXPECT_EQ(rawText(OTOperationType::del), QStringLiteral("delete"));
    EXPECT_EQ(otOperationTypeFromText(QStringLiteral("RETAIN")), std::nullopt);
}

TEST(OTOperation, ZeroLengthDiffersFromAbsentLength)
{
    const OTOperation absent{OTOperationType::insert, 1, QStringLiteral("a"), std::nullopt};
    OTOperation zero = absent;
    // Position and content stay equal, so only 0 against an absent value can make the two differ.
    zero.length = 0;
    EXPECT_NE(absent, zero);
}

TEST(OTManager, StartsWithNeitherHandler)
{
    const OTManager manager;
    EXPECT_FALSE(manager.onRemoteOperation());
    EXPECT_FALSE(manager.onContentUpdate());
}
