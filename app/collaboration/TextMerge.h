#pragma once

#include <QString>

#include <optional>

/// How much one merge may compare before it gives up, so that no merge takes long.
struct MergeBudget
{
    /// The lines of the changed parts of both texts, compared line by line.
    qsizetype lines = 20'000;
    /// The largest changed block (UTF-16 units of either side) compared character by character; a larger one is
    /// taken as one change.
    qsizetype characters = 4'000;
};

/// Merges two texts made from one base text: changes of disjoint places are both kept; where both changed
/// the same place (or inserted at the same point), their version comes first and then mine, so that neither
/// person's words are lost. A change both made alike is kept once, and so is one that the other side's change
/// extends (holds whole at its start or end). Texts are compared by lines, then by user-perceived characters, so a
/// merge never splits one. None when the texts' changes are past the budget: the caller then keeps both texts apart.
std::optional<QString> mergeThreeWay(const QString &base, const QString &mine, const QString &theirs,
                                     const MergeBudget &budget = {});
