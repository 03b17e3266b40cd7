// The launcher as a build with QUARN_REQUIRE_RELEASE_SIGNATURE off makes it: update lists
// are taken without a release statement, as servers made before statements serve them.
#include "launcher/logic/release_policy.h"

namespace logic {

bool releaseSignatureRequired() {
    return false;
}

}  // namespace logic
