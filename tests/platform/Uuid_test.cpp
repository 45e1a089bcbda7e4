/*
 * Checks that ids are written in upper case with hyphens, and that parsing takes this form in
 * either case but refuses braces, missing hyphens and empty text.
 */
#include "platform/Uuid.h"

#include <gtest/gtest.h>

TEST(Uuid, WritesUpperCaseHyphenatedText)
{
    const QUuid id = QUuid::fromString(QStringLiteral("ba7816bf-8f01-5fea-8141-40de5dae2223"));
    EXPECT_EQ(Uuid::text(id), QStringLiteral("BA7816BF-8F01-5FEA-8141-40DE5DAE2223"));
}

TEST(Uuid, ParsesOnlyTheHyphenatedForm)
{
    EXPECT_TRUE(Uuid::parse(u"ba7816bf-8f01-5fea-8141-40de5dae2223").has_value());
    EXPECT_TRUE(Uuid::parse(u"BA7816BF-8F01-5FEA-8141-40DE5DAE2223").has_value());
    EXPECT_FALSE(Uuid::parse(u"{BA7816BF-8F01-5FEA-8141-40DE5DAE2223}").has_value());
    EXPECT_FALSE(Uuid::parse(u"BA7816BF8F015FEA814140DE5DAE2223").has_value());
    // Length and hyphens are right, but G is not a hexadecimal digit.
    EXPECT_FALSE(Uuid::parse(u"BA7816BF-8F01-5FEA-8141-40DE5DAE222G").has_value());
    EXPECT_FALSE(Uuid::parse(u"").has_value());
}
