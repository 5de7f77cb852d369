// zunrenderqt: draws decoded video frames into native X11 windows.
//
// The zunrender_ functions have C++ linkage; their exported names encode the
// parameter types below.
//
// Renders may be created, drawn and released on different threads; a draw
// that races a release is safe and a draw after the release answers 0.
// zunrender_init and zunrender_uninit must not overlap other calls.
//
// Release every render before its native window is destroyed: the SDL X11
// backend ends the process on an X error raised by a dead window. Renders
// still registered at zunrender_uninit are released and freed there.
#ifndef ZUNRENDER_H
#define ZUNRENDER_H

#define ZUNRENDER_API __attribute__((visibility("default")))

// Pixel layout of the frames a render receives; values above 6 draw as I420.
enum ZUNColorSpaceType {
    ZUN_COLORSPACE_NONE = 0,  // rejected
    ZUN_COLORSPACE_RGB24 = 1, // packed bytes B, G, R
    ZUN_COLORSPACE_YUY2 = 2,
    ZUN_COLORSPACE_YV12 = 3,  // Y, V, U planes
    ZUN_COLORSPACE_I420 = 4,  // Y, U, V planes
    ZUN_COLORSPACE_NV12 = 5,
    ZUN_COLORSPACE_NV21 = 6
};

// Render target, owned by the caller, who keeps it alive until the render is
// released. hwnd is read once, at creation. width and height are read at every
// frame: the caller may change them while the render lives (the native window's
// new size in device pixels), storing each with
// __atomic_store_n(&w->width, v, __ATOMIC_RELAXED); the next frame is then
// letterboxed into the new size. A size of 0 tells that the window is going away:
// frames are then dropped and the window is left alone until the release.
struct IWindow {
    int width;          // device pixels
    int height;         // device pixels
    unsigned long hwnd; // X11 window id
};

class ZunRender;

// The registry; null until zunrender_init and again after zunrender_uninit.
extern ZUNRENDER_API ZunRender* pRender;

// All functions return 1 on success and 0 on failure. The library prints only its
// own lines; further detail goes to the platform's debug trace. SDL hints are
// given defaults once, only where the host has not set them.
ZUNRENDER_API int zunrender_init();
ZUNRENDER_API void zunrender_uninit();
// Writes "1.0.0".
ZUNRENDER_API int zunrender_get_version(char* out);
ZUNRENDER_API int zunrender_get_render_count(long& count);
ZUNRENDER_API int zunrender_get_render_name(long index, char* out);
ZUNRENDER_API int zunrender_get_support_colorspace(long renderIndex, ZUNColorSpaceType colorSpace,
                                                   long& supported);
// On success writes the render's name ("render-N", at most 20 bytes with the
// terminator) into name. Refuses (0) colour space 0, a missing window, sizes
// below 1 and sizes that do not hold whole chroma samples: an odd width for YUY2,
// an odd width or height for the 4:2:0 layouts (3 and above).
ZUNRENDER_API int zunrender_create_render(char* name, long renderIndex, ZUNColorSpaceType colorSpace,
                                          int width, int height, IWindow* window);
// frame holds one whole frame of size bytes at the size given at creation.
// Answers 1 whenever the name is registered, also when the frame is too short
// to be drawn.
ZUNRENDER_API int zunrender_render(char* name, unsigned char* frame, int size);
ZUNRENDER_API int zunrender_release_render(char* name);

#endif
