/*
 * Keeps the picture as a heap-allocated BitmapObject, with a null pointer meaning an empty image.
 * Copying makes a new BitmapObject from the other's QImage, moving takes the pointer and leaves
 * the source empty, and the assignments and Load replace the old bitmap through Attach.
 */
#include "dlgkit/win/Image.h"

#include "BitmapObject.h"

#include <QImageReader>

#include <utility>

namespace dlgkit::win {

CImage::CImage() = default;

CImage::CImage(const QImage& image)
{
    if (!image.isNull())
        m_bitmap = new BitmapObject{image};
}

CImage::CImage(const CImage& other)
{
    if (other.m_bitmap)
        m_bitmap = new BitmapObject{other.m_bitmap->image};
}

CImage::CImage(CImage&& other) noexcept : m_bitmap(std::exchange(other.m_bitmap, nullptr)) {}

CImage& CImage::operator=(const CImage& other)
{
    if (this != &other)
        Attach(other.m_bitmap ? new BitmapObject{other.m_bitmap->image} : nullptr);
    return *this;
}

CImage& CImage::operator=(CImage&& other) noexcept
{
    if (this != &other)
        Attach(std::exchange(other.m_bitmap, nullptr));
    return *this;
}

CImage::~CImage()
{
    Destroy();
}

bool CImage::Load(const CString& path)
{
    QImageReader reader(path);
    QImage image = reader.read();
    // A failed read gives a null QImage, so the previous picture is dropped as well and Load
    // returns false.
    Attach(image.isNull() ? nullptr : new BitmapObject{std::move(image)});
    return m_bitmap != nullptr;
}

bool CImage::IsNull() const
{
    return m_bitmap == nullptr;
}

int CImage::GetWidth() const
{
    return m_bitmap ? m_bitmap->image.width() : 0;
}

int CImage::GetHeight() const
{
    return m_bitmap ? m_bitmap->image.height() : 0;
}

void CImage::Attach(HBITMAP bitmap)
{
    // Attaching the handle already held must not delete it, or m_bitmap would dangle.
    if (bitmap != m_bitmap)
        DeleteObject(m_bitmap);
    m_bitmap = bitmap;
}

// Ownership passes to the caller, and the image is empty afterwards.
HBITMAP CImage::Detach()
{
    return std::exchange(m_bitmap, nullptr);
}

void CImage::Destroy()
{
    DeleteObject(std::exchange(m_bitmap, nullptr));
}

QImage CImage::ToQImage() const
{
    return m_bitmap ? m_bitmap->image : QImage();
}

} // namespace dlgkit::win
