#ifndef ZUNRENDER_ZUNRENDER_H
#define ZUNRENDER_ZUNRENDER_H

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "IRender.h"

// Process-wide table of render devices and of the renders created by name.
// Renders are shared: a draw that looked a render up keeps it alive while a
// release of the same name runs.
class ZUNRENDER_API ZunRender {
public:
    using RenderFactory = std::function<std::shared_ptr<IRender>()>;

    ZunRender();

    int init();
    void uninit();
    int getRenderCount(long& count);
    int getRenderName(long index, char* out);
    int getSupportColorspace(long renderIndex, ZUNColorSpaceType colorSpace, long& supported);
    int createRender(char* name, long renderIndex, ZUNColorSpaceType colorSpace, int width, int height,
                     IWindow* window);
    int render(const char* name, unsigned char* frame, int size);
    int releaseRender(const char* name);

    // Replaces how renders are made (SDL2Render by default).
    void setRenderFactory(RenderFactory factory);

private:
    std::map<int, std::string> m_mapDevice;
    std::map<std::string, std::shared_ptr<IRender>> m_mapRender;
    int m_nRenderSerial;
    std::mutex m_mtx;
    RenderFactory m_factory;
};

#endif
