#pragma once

#include <QString>

#include <optional>

/// How much one merge may compare before it gives up, so that no merge takes long.
struct MergeBudget
{
    /// The lines of the changed parts of both texts, compared line by line.
    qsizetype lines = 20'000;
    /// The largest changed block (UTF-16 units of either side) compared word by word; a larger one is taken as one
    /// change.
    qsizetype characters = 4'000;
};

/// Merges two texts made from one base text, in whole words: every word either side added is kept once and every
/// word either side deleted goes. Changes of separate places are both kept (an edit that repeated text lets stand in
/// several places is taken where it meets none of the other side's); a deletion beside the other's insertion keeps
/// the insertion; where both changed the same words (or inserted at the same point), the words either deleted there
/// go and both sides' new words stay whole, theirs first and then mine, apart by white space. A change both made
/// alike is kept once, and so is an earlier state of the other side's insertion (its words with more typed since,
/// after or before them). Texts are compared by lines, then by words, so a merge never builds a word from pieces of
/// both sides' words. None when the texts' changes are past the budget: the caller then keeps both texts apart.
std::optional<QString> mergeThreeWay(const QString &base, const QString &mine, const QString &theirs,
                                     const MergeBudget &budget = {});
