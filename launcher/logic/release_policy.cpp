#include "launcher/logic/release_policy.h"

#include "settings/build_settings.h"

bool releaseSignatureRequired() {
    return settings::kRequireReleaseSignature;
}
