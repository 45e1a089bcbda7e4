/*
 * Builds the update phases that carry a payload and compares phases with each other. A factory
 * starts from the private kind constructor and fills in just what its phase uses, so the remaining
 * members keep their defaults.
 */
#include "app/settings/update/UpdateState.h"

UpdateState UpdateState::available(QString version, std::optional<QString> releaseNotes)
{
    UpdateState state(Kind::Available);
    state.m_text = std::move(version);
    state.m_releaseNotes = std::move(releaseNotes);
    return state;
}

UpdateState UpdateState::downloading(double progress)
{
    UpdateState state(Kind::Downloading);
    state.m_progress = progress;
    return state;
}

UpdateState UpdateState::saved(QString path)
{
    UpdateState state(Kind::Saved);
    state.m_text = std::move(path);
    return state;
}

UpdateState UpdateState::error(QString message)
{
    UpdateState state(Kind::Error);
    state.m_text = std::move(message);
    return state;
}

bool UpdateState::holdsARelease() const
{
    return m_kind == Kind::Downloading || m_kind == Kind::ReadyToInstall || m_kind == Kind::Installing;
}

// The kind has to match too, because m_text serves several phases: available("x") and saved("x")
// hold the same text.
bool UpdateState::operator==(const UpdateState &other) const
{
    return m_kind == other.m_kind && m_text == other.m_text && m_progress == other.m_progress;
}
