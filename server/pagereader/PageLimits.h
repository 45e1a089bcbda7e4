#pragma once

#include <cstddef>
#include <exception>

/// What a page's markup and the tree the parser builds from it may hold (the page reader's share of ReadLimits).
struct PageLimits
{
    /// Elements open inside one another.
    int maxDepth = 512;
    std::size_t maxElements = 250'000;
    int maxAttributesPerElement = 256;
    std::size_t maxAttributes = 500'000;
};

/// A page past the PageLimits, in its markup or in its tree.
class PageTooComplex : public std::exception
{
public:
    const char *what() const noexcept override { return "The page is too complex to read."; }
};
