#pragma once

#include <QHostAddress>

/// Which addresses the backend may connect to when it fetches a page for a user. Only public unicast
/// addresses: loopback, private, shared (100.64/10), link-local (169.254.169.254, the cloud metadata
/// service), unique-local (fc00::/7), multicast, reserved (240/4), documentation ranges and the IPv6 forms that
/// carry an IPv4 address (mapped, compatible, NAT64, 6to4) of any of those are refused. The list is explicit
/// because QHostAddress::isGlobal() calls the RFC 1918 ranges global.
namespace FetchAddresses {
bool isPublic(const QHostAddress &address);
} // namespace FetchAddresses
