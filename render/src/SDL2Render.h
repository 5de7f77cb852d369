#ifndef ZUNRENDER_SDL2RENDER_H
#define ZUNRENDER_SDL2RENDER_H

#include <mutex>

#include "IRender.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

// Draws frames of one colour space into an adopted native window, scaled to
// fit with the aspect ratio kept.
class ZUNRENDER_API SDL2Render final : public IRender {
public:
    SDL2Render();
    ~SDL2Render();
    SDL2Render(const SDL2Render&) = delete;
    SDL2Render& operator=(const SDL2Render&) = delete;

    int init(ZUNColorSpaceType colorSpace, int width, int height, IWindow* window) override;
    int render(unsigned char* frame, int size) override;
    int release() override;

    static int isColorSpaceSupported(ZUNColorSpaceType colorSpace, long& supported);

private:
    void releaseLocked();
    // Adopt the window and create the renderer and texture; on failure returns the line
    // that says why and leaves nothing created. Under the video lock.
    const char* createSdlObjects();
    void destroySdlObjects();
    // Follows a change of the IWindow's size; false when the render lost its window.
    bool followWindowSize();

    SDL_Window* m_pSdlWindow;
    SDL_Renderer* m_pSdlRenderer;
    SDL_Texture* m_pSdlTexture;
    int m_nPitchFactor;
    int m_nTextureWidth;
    int m_nTextureHeight;
    int m_nWindowWidth;
    int m_nWindowHeight;
    long long m_nFrameBytes;
    bool m_bGlContext;
    IWindow* m_pWindow;      // the caller's, alive until release; size read at every frame
    unsigned m_nFormat;      // SDL pixel format of the texture
    int m_nAdoptRetries;     // adoptions left to reach the IWindow's size
    std::mutex m_mtxRender;
};

#endif
