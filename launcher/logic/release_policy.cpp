/*
 * Answers from one build setting whether a signed statement is required.
 */
#include "launcher/logic/release_policy.h"

#include "settings/build_settings.h"

namespace logic {

bool releaseSignatureRequired() {
    return settings::kRequireReleaseSignature;
}

}  // namespace logic
