#ifndef ZUNRENDER_IRENDER_H
#define ZUNRENDER_IRENDER_H

#include "zunrender.h"

class ZUNRENDER_API IRender {
public:
    // Above 0 on success.
    virtual int init(ZUNColorSpaceType colorSpace, int width, int height, IWindow* window) = 0;
    // 1 when drawn, 0 when not.
    virtual int render(unsigned char* frame, int size) = 0;
    // Always 1.
    virtual int release() = 0;

protected:
    ~IRender() = default;
};

#endif
