#include "SDL2Render.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "oskora/platform/sys.h"

namespace sys = oskora::platform::sys;

namespace {

// SDL's video subsystem, its window list, hints and X connection are process
// state and SDL's video calls are not made for concurrent use: every SDL call
// of every render runs under this lock (taken after a render's own mutex).
std::mutex& videoMutex()
{
    static std::mutex mtx;
    return mtx;
}

Uint32 textureFormat(ZUNColorSpaceType colorSpace)
{
    switch (colorSpace) {
    case ZUN_COLORSPACE_RGB24:
        return SDL_PIXELFORMAT_BGR24;
    case ZUN_COLORSPACE_YUY2:
        return SDL_PIXELFORMAT_YUY2;
    case ZUN_COLORSPACE_YV12:
        return SDL_PIXELFORMAT_YV12;
    case ZUN_COLORSPACE_NV12:
        return SDL_PIXELFORMAT_NV12;
    case ZUN_COLORSPACE_NV21:
        return SDL_PIXELFORMAT_NV21;
    default:
        return SDL_PIXELFORMAT_IYUV;
    }
}

int pitchFactor(Uint32 format)
{
    if (!SDL_ISPIXELFORMAT_FOURCC(format))
        return SDL_BYTESPERPIXEL(format);
    if (format == SDL_PIXELFORMAT_YUY2 || format == SDL_PIXELFORMAT_YVYU)
        return 2;
    return 1;
}

// Bytes SDL reads for one frame of the texture with the given first-plane pitch.
long long frameBytes(Uint32 format, long long pitch, long long height)
{
    switch (format) {
    case SDL_PIXELFORMAT_YV12:
    case SDL_PIXELFORMAT_IYUV:
    case SDL_PIXELFORMAT_NV12:
    case SDL_PIXELFORMAT_NV21:
        return pitch * height + 2 * ((pitch + 1) / 2) * ((height + 1) / 2);
    default:
        return pitch * height;
    }
}

// Our defaults for SDL's hints, each only where the host has not set it, once per
// process. Under the video lock.
void setDefaultHintsBeforeInit()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_DEFAULT);
    // The software renderer draws straight into the window, not through a GL texture.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
}

// Windows are adopted for GL when this process can load it, else for the software
// renderer. Needs the video subsystem; under the video lock.
void setDefaultGlHint()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (SDL_GetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL))
        return;
    const bool gl = SDL_GL_LoadLibrary(nullptr) == 0;
    if (gl)
        SDL_GL_UnloadLibrary();
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, gl ? "1" : "0", SDL_HINT_DEFAULT);
}

// What draws GL on a window's display: a CPU rasteriser (Mesa's llvmpipe, softpipe or
// swrast), where SDL's software renderer costs far less, or hardware.
enum class Gl { Unknown, Hardware, Software };

// Asked of a bare context on the window, made and dropped here with SDL's GL attributes
// as they are (SDL's GL renderer would compile its shaders only to be thrown away).
// Unknown when no context can be made. Needs a window adopted for GL; under the video lock.
Gl glOfWindow(SDL_Window* window)
{
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context)
        return Gl::Unknown;
    using GetString = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned int kGlRenderer = 0x1F01;
    const char* name = getString ? reinterpret_cast<const char*>(getString(kGlRenderer)) : nullptr;
    Gl gl = name ? Gl::Hardware : Gl::Unknown;
    for (const char* cpu : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
        if (name && std::strstr(name, cpu))
            gl = Gl::Software;
    }
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(context);
    return gl;
}

// Index of SDL's software renderer among its drivers; -1 when it has none.
int softwareDriverIndex()
{
    const int count = SDL_GetNumRenderDrivers();
    for (int i = 0; i < count; ++i) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) == 0 && info.name && std::strcmp(info.name, "software") == 0)
            return i;
    }
    return -1;
}

// The accelerated renderer, unless GL is a CPU rasteriser: then the software one, picked
// by its index so that no hint changes. A driver the host names in SDL_RENDER_DRIVER is
// left to SDL. Under the video lock.
SDL_Renderer* createRenderer(SDL_Window* window)
{
    // What the first look at GL in the process found; GL does not change under it.
    static Gl gl = Gl::Unknown;
    const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    const bool hostChooses = asked && *asked;
    if (!hostChooses && gl == Gl::Unknown && (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL))
        gl = glOfWindow(window);
    if (!hostChooses && gl == Gl::Software) {
        if (SDL_Renderer* r = SDL_CreateRenderer(window, softwareDriverIndex(), SDL_RENDERER_SOFTWARE))
            return r;
    }
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer)
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    return renderer;
}

// Chroma subsampling needs whole chroma samples: even widths for YUY2, even widths and
// heights for the 4:2:0 layouts. The frames of an odd size would never match.
bool sizeFitsLayout(ZUNColorSpaceType colorSpace, int width, int height)
{
    if (colorSpace == ZUN_COLORSPACE_RGB24)
        return true;
    if (colorSpace == ZUN_COLORSPACE_YUY2)
        return width % 2 == 0;
    return width % 2 == 0 && height % 2 == 0;
}

// How often a changed size is adopted again, one frame apart, until SDL sees the window
// at the IWindow's size (the X server may apply the caller's resize after it told us).
constexpr int kAdoptRetries = 8;

} // namespace

SDL2Render::SDL2Render()
    : m_pSdlWindow(nullptr), m_pSdlRenderer(nullptr), m_pSdlTexture(nullptr), m_nPitchFactor(0),
      m_nTextureWidth(0), m_nTextureHeight(0), m_nWindowWidth(0), m_nWindowHeight(0), m_nFrameBytes(0),
      m_bGlContext(false), m_pWindow(nullptr), m_nFormat(0), m_nAdoptRetries(0)
{
}

SDL2Render::~SDL2Render()
{
    std::lock_guard<std::mutex> lock(m_mtxRender);
    releaseLocked();
}

int SDL2Render::init(ZUNColorSpaceType colorSpace, int width, int height, IWindow* window)
{
    if (colorSpace <= ZUN_COLORSPACE_NONE) {
        printf("createRender unkown color space!\n");
        return 0;
    }
    if (m_pSdlWindow) {
        sys::DebugTrace("createRender render already initialised!\n");
        return 0;
    }
    if (!window || window->hwnd == 0) {
        sys::DebugTrace("createRender no window!\n");
        return 0;
    }
    const int windowWidth = __atomic_load_n(&window->width, __ATOMIC_RELAXED);
    const int windowHeight = __atomic_load_n(&window->height, __ATOMIC_RELAXED);
    if (width <= 0 || height <= 0 || windowWidth <= 0 || windowHeight <= 0) {
        sys::DebugTrace("createRender invalid size!\n");
        return 0;
    }
    if (!sizeFitsLayout(colorSpace, width, height)) {
        sys::DebugTracePrintf("createRender %dx%d does not fit colour space %d: odd size\n", width, height,
                              static_cast<int>(colorSpace));
        return 0;
    }

    m_nFormat = textureFormat(colorSpace);
    m_nTextureWidth = width;
    m_nTextureHeight = height;
    m_nWindowWidth = windowWidth;
    m_nWindowHeight = windowHeight;
    m_pWindow = window;

    std::lock_guard<std::mutex> lock(videoMutex());
    setDefaultHintsBeforeInit();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        printf("SDL_Init failed!\n");
        m_pWindow = nullptr;
        return 0;
    }
    setDefaultGlHint();
    if (const char* failure = createSdlObjects()) {
        printf("%s", failure);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        m_pWindow = nullptr;
        return 0;
    }
    SDL_ShowWindow(m_pSdlWindow);
    int w = 0, h = 0;
    SDL_GetWindowSize(m_pSdlWindow, &w, &h);
    m_nAdoptRetries = w == windowWidth && h == windowHeight ? 0 : kAdoptRetries;
    m_nPitchFactor = pitchFactor(m_nFormat);
    m_nFrameBytes = frameBytes(m_nFormat, static_cast<long long>(width) * m_nPitchFactor, height);
    return 1;
}

const char* SDL2Render::createSdlObjects()
{
    void* native = reinterpret_cast<void*>(static_cast<uintptr_t>(m_pWindow->hwnd));
    SDL_Window* sdlWindow = SDL_CreateWindowFrom(native);
    if (!sdlWindow)
        return "SDL_CreateWindowFrom failed!\n";

    SDL_Renderer* sdlRenderer = createRenderer(sdlWindow);
    if (!sdlRenderer) {
        SDL_DestroyWindow(sdlWindow);
        return "SDL_CreateRenderer failed!\n";
    }

    SDL_RendererInfo info;
    std::memset(&info, 0, sizeof(info));
    const bool gl = SDL_GetRendererInfo(sdlRenderer, &info) == 0 && info.name &&
                    std::strncmp(info.name, "opengl", 6) == 0;

    SDL_Texture* texture =
        SDL_CreateTexture(sdlRenderer, m_nFormat, SDL_TEXTUREACCESS_STREAMING, m_nTextureWidth, m_nTextureHeight);
    if (!texture) {
        SDL_DestroyRenderer(sdlRenderer);
        SDL_DestroyWindow(sdlWindow);
        return "SDL_CreateTexture failed!\n";
    }

    SDL_SetRenderDrawColor(sdlRenderer, 0, 0, 0, 255);
    // A GL context is current on one thread only; draws and the release come
    // from other threads, so none stays current here.
    if (gl)
        SDL_GL_MakeCurrent(sdlWindow, nullptr);

    m_pSdlWindow = sdlWindow;
    m_pSdlRenderer = sdlRenderer;
    m_pSdlTexture = texture;
    m_bGlContext = gl;
    return nullptr;
}

void SDL2Render::destroySdlObjects()
{
    if (m_pSdlTexture) {
        SDL_DestroyTexture(m_pSdlTexture);
        m_pSdlTexture = nullptr;
    }
    if (m_pSdlRenderer) {
        SDL_DestroyRenderer(m_pSdlRenderer);
        m_pSdlRenderer = nullptr;
    }
    if (m_pSdlWindow) {
        SDL_DestroyWindow(m_pSdlWindow);
        m_pSdlWindow = nullptr;
    }
    m_bGlContext = false;
}

// SDL learns a foreign window's size only when it adopts it, and then sizes its drawing
// surface and viewport from it: a new size means adopting the window again.
bool SDL2Render::followWindowSize()
{
    const int w = __atomic_load_n(&m_pWindow->width, __ATOMIC_RELAXED);
    const int h = __atomic_load_n(&m_pWindow->height, __ATOMIC_RELAXED);
    // No size: the window is going away. Nothing is drawn into it or adopted again.
    if (w <= 0 || h <= 0)
        return false;
    if (w != m_nWindowWidth || h != m_nWindowHeight) {
        m_nWindowWidth = w;
        m_nWindowHeight = h;
        m_nAdoptRetries = kAdoptRetries;
    }
    if (m_nAdoptRetries == 0)
        return true;
    --m_nAdoptRetries;
    destroySdlObjects();
    if (const char* failure = createSdlObjects()) {
        sys::DebugTracePrintf("render lost its window on a resize: %s", failure);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        m_pWindow = nullptr;
        return false;
    }
    int sdlW = 0, sdlH = 0;
    SDL_GetWindowSize(m_pSdlWindow, &sdlW, &sdlH);
    if (sdlW == m_nWindowWidth && sdlH == m_nWindowHeight)
        m_nAdoptRetries = 0;
    return true;
}

int SDL2Render::render(unsigned char* frame, int size)
{
    std::lock_guard<std::mutex> lock(m_mtxRender);
    if (!m_pSdlWindow)
        return 0;
    // A short buffer would be read past its end.
    if (!frame || size < m_nFrameBytes)
        return 0;

    std::lock_guard<std::mutex> sdlLock(videoMutex());
    if (!followWindowSize())
        return 0;

    SDL_UpdateTexture(m_pSdlTexture, nullptr, frame, m_nTextureWidth * m_nPitchFactor);
    SDL_RenderClear(m_pSdlRenderer);

    const double aspect = static_cast<double>(m_nTextureWidth) / m_nTextureHeight;
    const double W = m_nWindowWidth;
    const double H = m_nWindowHeight;
    SDL_Rect dst;
    if (W / H >= aspect) {
        const int gap = static_cast<int>(W - H * aspect);
        dst.x = gap >> 1;
        dst.y = 0;
        dst.w = m_nWindowWidth - gap;
        dst.h = m_nWindowHeight;
    } else {
        const int gap = static_cast<int>(H - W / aspect);
        dst.x = 0;
        dst.y = gap >> 1;
        dst.w = m_nWindowWidth;
        dst.h = m_nWindowHeight - gap;
    }
    SDL_RenderCopy(m_pSdlRenderer, m_pSdlTexture, nullptr, &dst);
    SDL_RenderPresent(m_pSdlRenderer);
    if (m_bGlContext)
        SDL_GL_MakeCurrent(m_pSdlWindow, nullptr);
    return 1;
}

int SDL2Render::release()
{
    std::lock_guard<std::mutex> lock(m_mtxRender);
    releaseLocked();
    return 1;
}

void SDL2Render::releaseLocked()
{
    if (!m_pSdlWindow)
        return;
    std::lock_guard<std::mutex> lock(videoMutex());
    destroySdlObjects();
    m_pWindow = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

int SDL2Render::isColorSpaceSupported(ZUNColorSpaceType colorSpace, long& supported)
{
    supported = (colorSpace >= ZUN_COLORSPACE_RGB24 && colorSpace <= ZUN_COLORSPACE_NV21) ? 1 : 0;
    return 1;
}
