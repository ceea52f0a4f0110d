/*
 * Keeps the process-wide AppState behind a unique_ptr, so resetAppState can swap in a fresh one,
 * and keeps the installation paths in a separate global that a reset leaves as they were.
 */
#include "app/AppState.h"

#include <memory>

namespace zarn {

namespace {
std::unique_ptr<AppState> g_state = std::make_unique<AppState>();
Installation g_installation;
}

AppState& appState()
{
    return *g_state;
}

const Installation& installation()
{
    return g_installation;
}

void setInstallation(Installation where)
{
    g_installation = std::move(where);
}

Platform& platform()
{
    return g_state->platform;
}

AppState& resetAppState()
{
    g_state = std::make_unique<AppState>();
    return *g_state;
}



} // namespace zarn
