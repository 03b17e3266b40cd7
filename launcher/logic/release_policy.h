// Whether update lists need the publisher's signed release statement.
#pragma once

namespace logic {

// The build setting (settings::kRequireReleaseSignature). Alone in its source file, so a
// build of the launcher for servers without statements can link its own answer instead
// of this one.
bool releaseSignatureRequired();

}  // namespace logic
