#pragma once

// CImage: an image object that owns one bitmap handle.

#include "dlgkit/DlgKitExport.h"
#include "dlgkit/win/Dc.h"
#include "dlgkit/win/Types.h"

class QImage;

namespace dlgkit::win {

class DLGKIT_API CImage {
public:
    CImage();
    explicit CImage(const QImage& image);
    CImage(const CImage& other);
    CImage(CImage&& other) noexcept;
    CImage& operator=(const CImage& other);
    CImage& operator=(CImage&& other) noexcept;
    ~CImage();

    // Reads an image file; false (and an empty image) when it cannot be read.
    bool Load(const CString& path);
    bool IsNull() const;
    int GetWidth() const;
    int GetHeight() const;
    // Takes over a bitmap handle, freeing the one held before.
    void Attach(HBITMAP bitmap);
    // Gives the bitmap handle away; the image is left empty.
    HBITMAP Detach();
    void Destroy();
    QImage ToQImage() const;

private:
    HBITMAP m_bitmap = nullptr;
};

} // namespace dlgkit::win
