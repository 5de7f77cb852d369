/*
 * Keeps the table of live renders by name and routes draws and releases to them. createRender
 * makes a render through the factory, initialises it and then registers it under a fresh name,
 * which render and releaseRender look up. One mutex guards the tables, the serial and the factory;
 * it is not held while a render initialises, draws or releases.
 */
#include "ZunRender.h"

#include <cstdio>

#include "SDL2Render.h"

namespace {
// The longest name, "render-2147483647", takes 17 characters and a terminator, 18 bytes.
constexpr size_t kRenderNameSize = 20;
}

// make_shared remembers the concrete type, so dropping the last pointer runs ~SDL2Render although
// IRender's destructor is protected and not virtual.
ZunRender::ZunRender()
    : m_nRenderSerial(0), m_factory([] { return std::shared_ptr<IRender>(std::make_shared<SDL2Render>()); })
{
}

int ZunRender::init()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_mapDevice[0] = "RENDER_DEVICE_SDL2";
    return 1;
}

void ZunRender::uninit()
{
}

int ZunRender::getRenderCount(long& count)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    count = static_cast<long>(m_mapDevice.size());
    return 1;
}

int ZunRender::getRenderName(long index, char* out)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    // Keeps std::advance inside the map; before init the map is empty, so index 0 is refused too.
    if (!out || index < 0 || index >= static_cast<long>(m_mapDevice.size()))
        return 0;
    auto it = m_mapDevice.begin();
    std::advance(it, index);
    sprintf(out, "%s", it->second.c_str());
    return 1;
}

int ZunRender::getSupportColorspace(long renderIndex, ZUNColorSpaceType colorSpace, long& supported)
{
    if (renderIndex != 0)
        return 0;
    SDL2Render::isColorSpaceSupported(colorSpace, supported);
    return 1;
}

int ZunRender::createRender(char* name, long renderIndex, ZUNColorSpaceType colorSpace, int width, int height,
                            IWindow* window)
{
    if (renderIndex != 0 || !name)
        return 0;

    RenderFactory factory;
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        factory = m_factory;
    }
    std::shared_ptr<IRender> render = factory ? factory() : nullptr;
    if (!render || render->init(colorSpace, width, height, window) <= 0) {
        printf("createRender failed, can not init SDL2 \n");
        return 0;
    }

    // A number is used up only after a successful init: if a create fails after render-0, the next
    // success is render-1.
    std::lock_guard<std::mutex> lock(m_mtx);
    snprintf(name, kRenderNameSize, "render-%d", m_nRenderSerial);
    ++m_nRenderSerial;
    printf("createRender %s \n", name);
    m_mapRender[name] = std::move(render);
    return 1;
}

int ZunRender::render(const char* name, unsigned char* frame, int size)
{
    std::shared_ptr<IRender> target;
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        auto it = name ? m_mapRender.find(name) : m_mapRender.end();
        if (it == m_mapRender.end()) {
            printf("render do not find it! \n");
            return 0;
        }
        // This copy keeps the render alive if releaseRender erases the entry before the draw
        // below.
        target = it->second;
    }
    target->render(frame, size);
    return 1;
}

int ZunRender::releaseRender(const char* name)
{
    std::shared_ptr<IRender> target;
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        auto it = name ? m_mapRender.find(name) : m_mapRender.end();
        if (it == m_mapRender.end()) {
            printf("releaseRender do not find it! key:%s\n", name ? name : "");
            return 0;
        }
        printf("releaseRender key:%s \n", name);
        // Taken out of the table first, so a second release of the name finds nothing and the
        // render is not destroyed under the table lock.
        target = std::move(it->second);
        m_mapRender.erase(it);
    }
    // Outside the table lock: a draw in progress on this render finishes first.
    target->release();
    return 1;
}

void ZunRender::setRenderFactory(RenderFactory factory)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_factory = std::move(factory);
}
