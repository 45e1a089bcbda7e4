/*
 * Steps sit in a map sorted by version, so they may be added in any order; statementsAfter(2)
 * starts at step 3, never repeating 2.
 */
#include "server/Migrations.h"

void Migrations::add(int version, const QStringList &statements)
{
    Q_ASSERT(version >= 1);
    m_steps[version] += statements;
}

int Migrations::latestVersion() const
{
    return m_steps.empty() ? 0 : m_steps.rbegin()->first;
}

QStringList Migrations::statementsAfter(int version) const
{
    QStringList statements;
    for (auto it = m_steps.upper_bound(version); it != m_steps.end(); ++it)
        statements += it->second;
    return statements;
}
