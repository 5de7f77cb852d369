/*
 * Offers one process-wide registry through free functions that check pRender and forward to it.
 * Apart from the version query, they answer 0 until zunrender_init has run and again after
 * zunrender_uninit. No lock guards the pointer itself.
 */
#include "zunrender.h"

#include <cstdio>

#include "ZunRender.h"

ZunRender* pRender = nullptr;

int zunrender_init()
{
    // A second init leaves the existing registry and its renders untouched.
    if (pRender) {
        printf("moudle has init already! \n");
        return 0;
    }
    ZunRender* registry = new ZunRender();
    registry->init();
    // Published only once the device table is filled, so the device count is already 1 when
    // pRender becomes visible.
    pRender = registry;
    return 1;
}

void zunrender_uninit()
{
    if (!pRender)
        return;
    pRender->uninit();
    // Destroying the table drops its renders, and their destructors free the SDL objects. A later
    // init numbers from render-0 again, so names kept from before must not be used.
    delete pRender;
    pRender = nullptr;
}

int zunrender_get_version(char* out)
{
    if (!out)
        return 0;
    // Needs room for 6 bytes, terminator included.
    sprintf(out, "%s", "1.0.0");
    return 1;
}

int zunrender_get_render_count(long& count)
{
    if (!pRender) {
        printf("zunrender_get_render_count moudle did not init! \n");
        return 0;
    }
    return pRender->getRenderCount(count);
}

int zunrender_get_render_name(long index, char* out)
{
    if (!pRender) {
        printf("zunrender_get_render_name moudle did not init! \n");
        return 0;
    }
    return pRender->getRenderName(index, out);
}

int zunrender_get_support_colorspace(long renderIndex, ZUNColorSpaceType colorSpace, long& supported)
{
    // supported is not written on this path, so read it only after a 1.
    if (!pRender)
        return 0;
    return pRender->getSupportColorspace(renderIndex, colorSpace, supported);
}

int zunrender_create_render(char* name, long renderIndex, ZUNColorSpaceType colorSpace, int width, int height,
                            IWindow* window)
{
    if (!pRender) {
        printf("zunrender_create_render moudle did not init! \n");
        return 0;
    }
    return pRender->createRender(name, renderIndex, colorSpace, width, height, window);
}

int zunrender_render(char* name, unsigned char* frame, int size)
{
    if (!pRender) {
        printf("zunrender_render moudle did not init! \n");
        return 0;
    }
    return pRender->render(name, frame, size);
}

int zunrender_release_render(char* name)
{
    if (!pRender) {
        printf("zunrender_release_render moudle did not init! \n");
        return 0;
    }
    // Numbers rise with each create, so releasing render-0 twice answers 0 the second time even if
    // render-1 exists.
    return pRender->releaseRender(name);
}
