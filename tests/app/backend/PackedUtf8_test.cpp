/*
 * Checks that a text held by PackedUtf8 reads back byte for byte after pack() and while it runs.
 * Repetitive text is expected to pack; pseudo-random bytes, a short text and an empty one are not.
 * Two more tests read texts of different sizes in turn, and read from other threads while pack()
 * is called.
 */
#include "app/backend/PackedUtf8.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <atomic>
#include <thread>
#include <vector>

namespace {
QByteArray prose(qsizetype size)
{
    // The sentence is 80 bytes, so size / 80 + 1 copies always reach past the size asked for: 4096
    // gives 52 copies, 4160 bytes, cut to 4096.
    return QByteArray("The budget for the spring, line by line; the plan for the autumn, week by week. ")
        .repeated(size / 80 + 1)
        .left(size);
}

QByteArray noise(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // A fixed seed makes the same bytes on every run, so the expected outcome of packing them
    // cannot vary.
    QRandomGenerator random(11);
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

/// A text, and whether it is held packed.
struct PackingCase
{
    const char *name;
    QByteArray text;
    bool packed;
    friend void PrintTo(const PackingCase &c, std::ostream *out) { *out << c.name; }
};

class PackingCases : public ::testing::TestWithParam<PackingCase>
{
};

TEST_P(PackingCases, ATextComesBackWholeWhetherPackedOrNot)
{
    const PackedUtf8 held(GetParam().text);
    EXPECT_FALSE(held.isPacked()) << "held as it is until packed";
    held.pack();
    EXPECT_EQ(held.isPacked(), GetParam().packed);
    EXPECT_EQ(held.size(), GetParam().text.size());
    EXPECT_EQ(held.utf8(), GetParam().text);
    EXPECT_TRUE(held == GetParam().text);
    EXPECT_FALSE(held == GetParam().text + 'x');
    held.read([](QByteArrayView text) { EXPECT_EQ(text, GetParam().text); });
}

INSTANTIATE_TEST_SUITE_P(, PackingCases,
                         ::testing::Values(PackingCase{"proseOfFourKiB", prose(4096), true},
                                           PackingCase{"proseOfAMiB", prose(1 << 20), true},
                                           PackingCase{"aShortText", prose(100), false},
                                           PackingCase{"bytesThatDoNotPack", noise(4096), false},
                                           PackingCase{"noText", QByteArray(), false}),
                         [](const ::testing::TestParamInfo<PackingCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(PackedUtf8, OneRoomServesTextsOfAnySize)
{
    // 8195 bytes against 4096: the swapped words have six letters each, so the shorter text keeps
    // its size. Reading long, short, long would show leftover bytes as well as room that did not
    // grow back.
    const PackedUtf8 longer(prose(8192) + "end");
    const PackedUtf8 shorter(prose(4096).replace("budget", "ledger"));
    longer.pack();
    shorter.pack();
    ASSERT_TRUE(longer.isPacked() && shorter.isPacked());
    longer.read([](QByteArrayView text) { EXPECT_EQ(text, prose(8192) + "end"); });
    shorter.read([](QByteArrayView text) {
        EXPECT_EQ(text, prose(4096).replace("budget", "ledger")) << "no byte of the longer text is left";
    });
    longer.read([](QByteArrayView text) { EXPECT_EQ(text, prose(8192) + "end"); });
}

// A reader holds the bytes it reads: a packing meanwhile must not free them under it (the sanitizer build reports
// a read of freed bytes where a plain build may read them by chance).
TEST(PackedUtf8, ReadersOnOtherThreadsWhileItIsPackedReadTheWholeText)
{
    // A new text each round gives pack() and the readers fifty chances to overlap, with sizes from
    // 4096 to 4145 bytes.
    for (int round = 0; round < 50; ++round) {
        const QByteArray text = prose(4096 + round);
        const PackedUtf8 held(text);
        // Three threads add to it at once; each mismatch adds one, since != binds tighter than +=.
        std::atomic<int> wrong = 0;
        std::vector<std::thread> readers;
        for (int i = 0; i < 3; ++i) {
            readers.emplace_back([&] {
                for (int read = 0; read < 20; ++read) {
                    held.read([&](QByteArrayView viewed) { wrong += viewed != text; });
                    wrong += held.utf8() != text;
                }
            });
        }
        held.pack();
        // The readers refer to held, text and wrong, so they must end before the count is checked
        // and the round's locals go.
        for (std::thread &reader : readers)
            reader.join();
        EXPECT_EQ(wrong, 0);
        EXPECT_TRUE(held.isPacked());
    }
}
} // namespace
