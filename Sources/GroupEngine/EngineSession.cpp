/*
 * Provides one shared empty session, built on first use.
 */
#include "GroupEngine/EngineSession.hpp"

namespace norvane::GroupEngine {

const EngineSession& EngineSession::none() {
    static const EngineSession empty{};
    return empty;
}

}  // namespace norvane::GroupEngine
