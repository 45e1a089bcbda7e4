/*
 * Tests an address against tables of refused prefixes; one that matches none of them passes.
 * isPublic() picks the test by protocol, and the IPv6 test first looks for an embedded IPv4
 * address and hands it to the IPv4 test, so both families obey the same IPv4 table. The tables are
 * constant and no other state is kept.
 */
#include "server/FetchAddresses.h"

#include <array>
#include <cstdint>

namespace {

struct Ipv4Range
{
    // In host byte order, as toIPv4Address() gives it. Bits beyond the prefix must be zero, or the
    // range would never match.
    quint32 network;
    int prefix;
};

constexpr quint32 ipv4(int a, int b, int c, int d)
{
    // The casts come before the shifts because 240 << 24 does not fit a signed int.
    return quint32(a) << 24 | quint32(b) << 16 | quint32(c) << 8 | quint32(d);
}

constexpr std::array refusedIpv4{
    Ipv4Range{ipv4(0, 0, 0, 0), 8},      Ipv4Range{ipv4(10, 0, 0, 0), 8},     Ipv4Range{ipv4(100, 64, 0, 0), 10},
    Ipv4Range{ipv4(127, 0, 0, 0), 8},    Ipv4Range{ipv4(169, 254, 0, 0), 16}, Ipv4Range{ipv4(172, 16, 0, 0), 12},
    Ipv4Range{ipv4(192, 0, 0, 0), 24},   Ipv4Range{ipv4(192, 0, 2, 0), 24},   Ipv4Range{ipv4(192, 88, 99, 0), 24},
    Ipv4Range{ipv4(192, 168, 0, 0), 16}, Ipv4Range{ipv4(198, 18, 0, 0), 15},  Ipv4Range{ipv4(198, 51, 100, 0), 24},
    Ipv4Range{ipv4(203, 0, 113, 0), 24}, Ipv4Range{ipv4(224, 0, 0, 0), 4},    Ipv4Range{ipv4(240, 0, 0, 0), 4}};

bool isPublicIpv4(quint32 address)
{
    for (const Ipv4Range &range : refusedIpv4) {
        const quint32 mask = ~quint32(0) << (32 - range.prefix);
        if ((address & mask) == range.network)
            return false;
    }
    return true;
}

struct Ipv6Prefix
{
    std::array<quint8, 16> bytes;
    int prefix;
};

bool matches(const Q_IPV6ADDR &address, const Ipv6Prefix &range)
{
    for (int bit = 0; bit < range.prefix; bit += 8) {
        // The last byte may count in part: a prefix of 10 compares 8 bits and then 2 with the mask
        // 0xC0, so FE BF matches FE 80 and FE C0 does not.
        const int bits = std::min(8, range.prefix - bit);
        const quint8 mask = quint8(0xFF << (8 - bits));
        if ((address[bit / 8] & mask) != (range.bytes[std::size_t(bit / 8)] & mask))
            return false;
    }
    return true;
}

quint32 ipv4At(const Q_IPV6ADDR &address, int at)
{
    return quint32(address[at]) << 24 | quint32(address[at + 1]) << 16 | quint32(address[at + 2]) << 8
           | quint32(address[at + 3]);
}

/// Prefixes whose last 32 bits carry an IPv4 address: IPv4-compatible (and so :: and ::1), IPv4-mapped, SIIT
/// and the well-known NAT64 prefix.
const std::array embeddingLast32{Ipv6Prefix{{}, 96}, Ipv6Prefix{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, 96},
                                 Ipv6Prefix{{0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0}, 96},
                                 Ipv6Prefix{{0, 0x64, 0xFF, 0x9B}, 96}};

const std::array refusedIpv6{Ipv6Prefix{{0, 0x64, 0xFF, 0x9B, 0, 1}, 48}, // local-use NAT64
                             Ipv6Prefix{{0x01, 0x00}, 64},                // discard
                             Ipv6Prefix{{0x20, 0x01, 0x00, 0x00}, 23},    // protocol assignments, Teredo among them
                             Ipv6Prefix{{0x20, 0x01, 0x0D, 0xB8}, 32},    // documentation
                             Ipv6Prefix{{0x3F, 0xFF}, 20},                // documentation
                             Ipv6Prefix{{0xFC}, 7},                       // unique local
                             Ipv6Prefix{{0xFE, 0x80}, 10},                // link-local
                             Ipv6Prefix{{0xFE, 0xC0}, 10},                // site-local
                             Ipv6Prefix{{0xFF}, 8}};                      // multicast

const Ipv6Prefix sixToFour{{0x20, 0x02}, 16};

bool isPublicIpv6(const Q_IPV6ADDR &address)
{
    for (const Ipv6Prefix &prefix : embeddingLast32)
        if (matches(address, prefix))
            return isPublicIpv4(ipv4At(address, 12));
    // Here the IPv4 address follows the prefix, in bytes 2 to 5: 2002:7f00:1:: reads as 127.0.0.1.
    if (matches(address, sixToFour))
        return isPublicIpv4(ipv4At(address, 2));
    for (const Ipv6Prefix &prefix : refusedIpv6)
        if (matches(address, prefix))
            return false;
    return true;
}

} // namespace

bool FetchAddresses::isPublic(const QHostAddress &address)
{
    switch (address.protocol()) {
    case QAbstractSocket::IPv4Protocol:
        return isPublicIpv4(address.toIPv4Address());
    case QAbstractSocket::IPv6Protocol:
        return isPublicIpv6(address.toIPv6Address());
    // A null address, or one that stands for both protocols, is refused.
    default:
        return false;
    }
}
