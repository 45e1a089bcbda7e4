#pragma once

#include <QString>

/// Merges two texts made from one base text: changes of disjoint places are both kept; where both changed
/// the same place (or inserted at the same point), their version comes first and then mine, so that neither
/// person's words are lost. A change both made alike is kept once, and so is one that the other side's change
/// extends (holds whole at its start or end). Texts are compared by user-perceived characters, so a merge never
/// splits one.
QString mergeThreeWay(const QString &base, const QString &mine, const QString &theirs);
