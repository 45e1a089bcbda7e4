// Which texts pass as e-mail addresses: only plain addr-specs, which may go into SMTP commands and mail headers.

#include "server/Identity.h"

#include <gtest/gtest.h>

namespace {
// One text and the verdict expected for it; a row in the list below is all a new case needs.
struct AddressCase
{
    const char *address;
    bool valid;
};

class EmailAddressTest : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(EmailAddressTest, OnlyAPlainAddrSpecPasses)
{
    EXPECT_EQ(isValidEmail(QString::fromUtf8(GetParam().address)), GetParam().valid) << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, EmailAddressTest,
    ::testing::Values(AddressCase{"ada@example.com", true}, AddressCase{"local-user@folivo.localhost", true},
                      AddressCase{"first.last+tag@mail.example.co.uk", true},
                      AddressCase{"o'brien_{x}@ex-ample.org", true}, AddressCase{"a@b", true},
                      AddressCase{"a@x>,<b@y", false}, AddressCase{"<ada@example.com>", false},
                      AddressCase{"ada@example.com,bob@example.com", false}, AddressCase{"\"ada\"@example.com", false},
                      AddressCase{"ada@example.com\r\nBcc: eve@example.com", false},
                      AddressCase{"ada @example.com", false}, AddressCase{"ada@@example.com", false},
                      AddressCase{"a@b@c", false}, AddressCase{"@example.com", false}, AddressCase{"ada@", false},
                      AddressCase{".ada@example.com", false}, AddressCase{"ada.@example.com", false},
                      AddressCase{"a..da@example.com", false}, AddressCase{"ada@example..com", false},
                      AddressCase{"ada@-example.com", false}, AddressCase{"ada@example.com-", false},
                      AddressCase{"ada@[127.0.0.1]", false}, AddressCase{"ada@exa_mple.com", false},
                      AddressCase{"ad\xc3\xa4@example.com", false}, AddressCase{"ada;rm@example.com", false},
                      AddressCase{"ada(comment)@example.com", false}, AddressCase{"ada\\x@example.com", false}));

TEST(EmailAddressLength, AddressesOverTheirLimitsAreRefused)
{
    EXPECT_TRUE(isValidEmail(QString(64, u'a') + QStringLiteral("@example.com")));
    EXPECT_FALSE(isValidEmail(QString(65, u'a') + QStringLiteral("@example.com")));
    // Three labels of 63 characters, each with its dot, make 3 * 64 = 192 characters.
    const QString longDomain = QString(63, u'd') + u'.' + QString(63, u'd') + u'.' + QString(63, u'd') + u'.';
    // The filler is 248 - 192 - 3 = 53 characters, so with "ab@" the whole address has 248.
    EXPECT_TRUE(isValidEmail(QStringLiteral("ab@") + longDomain + QString(248 - longDomain.size() - 3, u'e')));
    // Here the filler is 252 - 192 = 60 characters, which gives a domain of 252 and an address of
    // 3 + 252 = 255. The last label stays under 63 characters, so the refusal comes from the
    // overall length and not from a label.
    EXPECT_FALSE(isValidEmail(QStringLiteral("ab@") + longDomain + QString(252 - longDomain.size(), u'e')));
}
} // namespace
