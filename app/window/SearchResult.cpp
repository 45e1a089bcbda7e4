/*
 * Orders match kinds for sorting; a value outside the enumerators ranks last, like semantic.
 */
#include "app/window/SearchResult.h"

int SearchMatchType::rank() const
{
    switch (m_kind) {
    case Kind::titleOnly:
        return 0;
    case Kind::both:
        return 1;
    case Kind::contentOnly:
        return 2;
    case Kind::semantic:
        return 3;
    }
    return 3;
}
