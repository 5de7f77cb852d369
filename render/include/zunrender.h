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

// Render target, owned by the caller and read once when the render is created.
struct IWindow {
    int width;          // device pixels
    int height;         // device pixels
    unsigned long hwnd; // X11 window id
};

class ZunRender;

// The registry; null until zunrender_init and again after zunrender_uninit.
extern ZUNRENDER_API ZunRender* pRender;

// All functions return 1 on success and 0 on failure.
ZUNRENDER_API int zunrender_init();
ZUNRENDER_API void zunrender_uninit();
// Writes "1.0.0".
ZUNRENDER_API int zunrender_get_version(char* out);
ZUNRENDER_API int zunrender_get_render_count(long& count);
ZUNRENDER_API int zunrender_get_render_name(long index, char* out);
ZUNRENDER_API int zunrender_get_support_colorspace(long renderIndex, ZUNColorSpaceType colorSpace,
                                                   long& supported);
// On success writes the render's name ("render-N", at most 20 bytes with the
// terminator) into name.
ZUNRENDER_API int zunrender_create_render(char* name, long renderIndex, ZUNColorSpaceType colorSpace,
                                          int width, int height, IWindow* window);
// frame holds one whole frame of size bytes at the size given at creation.
ZUNRENDER_API int zunrender_render(char* name, unsigned char* frame, int size);
ZUNRENDER_API int zunrender_release_render(char* name);

#endif
