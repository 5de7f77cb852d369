#pragma once

// The image-drawing library's counted start-up: every start-up hands out its own
// token, and image files load only while at least one token is held.

#include "dlgkit/DlgKitExport.h"
#include "dlgkit/win/Types.h"

#include <cstdint>

class QImage;

namespace dlgkit::win {

struct GraphicsStartupInput {
    std::uint32_t version = 1;
    void (*debugEventCallback)(int level, const char* message) = nullptr;
    BOOL suppressBackgroundThread = 0;
    BOOL suppressExternalCodecs = 0;
};

constexpr int GraphicsOk = 0;
constexpr int GraphicsUnsupportedVersion = 1;

// Takes a new token (non-zero) on success; *token is 0 on failure.
DLGKIT_API int StartGraphics(ULONG_PTR* token, const GraphicsStartupInput* input);
// Releases a token; a token not held (0, unknown or released) is ignored.
DLGKIT_API void ShutdownGraphics(ULONG_PTR token);
// How many tokens are held in the process.
DLGKIT_API int ActiveGraphicsStartups();
// Loads an image file; a null image when no token is held or the file cannot be read.
DLGKIT_API QImage LoadGraphicsImage(const CString& path);

} // namespace dlgkit::win
