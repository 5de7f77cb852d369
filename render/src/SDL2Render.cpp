#include "SDL2Render.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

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

} // namespace

SDL2Render::SDL2Render()
    : m_pSdlWindow(nullptr), m_pSdlRenderer(nullptr), m_pSdlTexture(nullptr), m_nPitchFactor(0),
      m_nTextureWidth(0), m_nTextureHeight(0), m_nWindowWidth(0), m_nWindowHeight(0), m_nFrameBytes(0),
      m_bGlContext(false)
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
        printf("createRender render already initialised!\n");
        return 0;
    }
    if (!window || window->hwnd == 0) {
        printf("createRender no window!\n");
        return 0;
    }
    if (width <= 0 || height <= 0 || window->width <= 0 || window->height <= 0) {
        printf("createRender invalid size!\n");
        return 0;
    }

    const Uint32 format = textureFormat(colorSpace);
    m_nTextureWidth = width;
    m_nTextureHeight = height;
    m_nWindowWidth = window->width;
    m_nWindowHeight = window->height;

    std::lock_guard<std::mutex> lock(videoMutex());
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // The software renderer draws straight into the window, not through a GL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        printf("SDL_Init failed!\n");
        return 0;
    }

    void* native = reinterpret_cast<void*>(static_cast<uintptr_t>(window->hwnd));
    SDL_Window* sdlWindow = SDL_CreateWindowFrom(native);
    if (!sdlWindow) {
        // No usable GL: adopt the window for the software renderer.
        SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "0");
        sdlWindow = SDL_CreateWindowFrom(native);
        SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
    }
    if (!sdlWindow) {
        printf("SDL_CreateWindowFrom failed!\n");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return 0;
    }

    SDL_Renderer* sdlRenderer = SDL_CreateRenderer(sdlWindow, -1, SDL_RENDERER_ACCELERATED);
    if (!sdlRenderer)
        sdlRenderer = SDL_CreateRenderer(sdlWindow, -1, SDL_RENDERER_SOFTWARE);
    if (!sdlRenderer) {
        printf("SDL_CreateRenderer failed!\n");
        SDL_DestroyWindow(sdlWindow);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return 0;
    }

    SDL_RendererInfo info;
    std::memset(&info, 0, sizeof(info));
    const bool gl = SDL_GetRendererInfo(sdlRenderer, &info) == 0 && info.name &&
                    std::strncmp(info.name, "opengl", 6) == 0;

    SDL_Texture* texture = SDL_CreateTexture(sdlRenderer, format, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!texture) {
        printf("SDL_CreateTexture failed!\n");
        SDL_DestroyRenderer(sdlRenderer);
        SDL_DestroyWindow(sdlWindow);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return 0;
    }

    SDL_SetRenderDrawColor(sdlRenderer, 0, 0, 0, 255);
    SDL_ShowWindow(sdlWindow);
    // A GL context is current on one thread only; draws and the release come
    // from other threads, so none stays current here.
    if (gl)
        SDL_GL_MakeCurrent(sdlWindow, nullptr);

    m_pSdlWindow = sdlWindow;
    m_pSdlRenderer = sdlRenderer;
    m_pSdlTexture = texture;
    m_bGlContext = gl;
    m_nPitchFactor = pitchFactor(format);
    m_nFrameBytes = frameBytes(format, static_cast<long long>(width) * m_nPitchFactor, height);
    return 1;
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
    if (m_pSdlTexture) {
        SDL_DestroyTexture(m_pSdlTexture);
        m_pSdlTexture = nullptr;
    }
    if (m_pSdlRenderer) {
        SDL_DestroyRenderer(m_pSdlRenderer);
        m_pSdlRenderer = nullptr;
    }
    SDL_DestroyWindow(m_pSdlWindow);
    m_pSdlWindow = nullptr;
    m_bGlContext = false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

int SDL2Render::isColorSpaceSupported(ZUNColorSpaceType colorSpace, long& supported)
{
    supported = (colorSpace >= ZUN_COLORSPACE_RGB24 && colorSpace <= ZUN_COLORSPACE_NV21) ? 1 : 0;
    return 1;
}
