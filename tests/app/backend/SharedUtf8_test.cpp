/*
 * Checks that SharedUtf8::shared() hands out the same packed body for equal texts while someone
 * still holds it, and keeps none alive by itself. Sharing is seen by comparing pointers, content
 * by comparing the text. The last test covers Utf8Text, which converts between QString and UTF-8.
 */
#include "app/backend/SharedUtf8.h"
#include "app/backend/Utf8Text.h"

#include <gtest/gtest.h>

#include <QtConcurrent/QtConcurrentMap>

#include <numeric>
#include <vector>

namespace {
QByteArray text(int number)
{
    // Dots fill each text up to 4096 bytes, so different numbers give texts of the same size that
    // are long enough to be held packed.
    return QByteArray("A note, number ").append(QByteArray::number(number)).leftJustified(4096, '.');
}

/// Two texts given one after the other while the first is still held, and whether the second comes back as the
/// first one's bytes.
struct SharingCase
{
    const char *name;
    QByteArray first;
    QByteArray second;
    bool shared;
    friend void PrintTo(const SharingCase &c, std::ostream *out) { *out << c.name; }
};

class SharingCases : public ::testing::TestWithParam<SharingCase>
{
};

TEST_P(SharingCases, AnIdenticalTextHeldElsewhereComesBackAsItsBytes)
{
    const SharedUtf8::Bytes first = SharedUtf8::shared(GetParam().first);
    const SharedUtf8::Bytes second = SharedUtf8::shared(GetParam().second);

    EXPECT_EQ(*first, GetParam().first);
    EXPECT_EQ(*second, GetParam().second);
    EXPECT_TRUE(first->isPacked() && second->isPacked()) << "the library's bodies are held packed";
    // Compares the pointers, not the texts: equal means one body with two holders.
    EXPECT_EQ(first == second, GetParam().shared);
}

INSTANTIATE_TEST_SUITE_P(
    , SharingCases,
    ::testing::Values(SharingCase{"theSameText", text(1), text(1), true},
                      SharingCase{"aTextOfTheSameSizeThatDiffersInItsLastByte", text(2), text(2).chopped(1).append('!'),
                                  false},
                      SharingCase{"aTextThatIsTheOthersStart", text(3), text(3).chopped(1), false}),
    [](const ::testing::TestParamInfo<SharingCase> &info) { return std::string(info.param.name); });

TEST(SharedUtf8, ATextAllItsHoldersDroppedIsFreedAndGivenAgainHasOneHolder)
{
    // The returned pointer is a temporary that goes at the end of this statement, so a weak
    // pointer still alive would mean that another holder was left behind.
    std::weak_ptr<const PackedUtf8> dropped = SharedUtf8::shared(text(5));
    EXPECT_TRUE(dropped.expired());

    const SharedUtf8::Bytes again = SharedUtf8::shared(text(5));
    EXPECT_EQ(*again, text(5));
    EXPECT_EQ(again.use_count(), 1);
}

TEST(SharedUtf8, TextsGivenOnSeveralThreadsAtOnceEndUpShared)
{
    // More than one clearing of the dropped entries happens meanwhile.
    std::vector<int> numbers(5000);
    std::iota(numbers.begin(), numbers.end(), 100);
    const auto give = [](int number) { return SharedUtf8::shared(text(number)); };
    // The first list holds its bodies while the second is made, so each text given again must find
    // them. Results keep the order of the numbers, so an index means the same text in both lists.
    const QList<SharedUtf8::Bytes> once = QtConcurrent::blockingMapped<QList<SharedUtf8::Bytes>>(numbers, give);
    const QList<SharedUtf8::Bytes> twice = QtConcurrent::blockingMapped<QList<SharedUtf8::Bytes>>(numbers, give);

    for (size_t i = 0; i < numbers.size(); ++i) {
        ASSERT_EQ(*once[qsizetype(i)], text(numbers[i]));
        ASSERT_EQ(once[qsizetype(i)], twice[qsizetype(i)]) << numbers[i];
    }
}

TEST(Utf8Text, ComparesAndConvertsByItsTextWhetherSharedOrNot)
{
    const QString body = QString::fromUtf8(text(6));
    const Utf8Text held(body);
    const Utf8Text same(body);

    EXPECT_EQ(held.utf8(), same.utf8());
    EXPECT_EQ(held, same);
    EXPECT_EQ(held, body);
    EXPECT_EQ(held.toString(), body);
    EXPECT_FALSE(held == Utf8Text(body + QStringLiteral("!")));
    EXPECT_EQ(Utf8Text(), Utf8Text(QString()));
    EXPECT_TRUE(Utf8Text().isEmpty());
    EXPECT_EQ(Utf8Text().utf8(), QByteArray());
    // One character, but two bytes in UTF-8.
    EXPECT_EQ(Utf8Text(QStringLiteral("é")).utf8(), QByteArray("\xc3\xa9"));
}
} // namespace
