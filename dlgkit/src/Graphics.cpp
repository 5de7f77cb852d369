/*
 * Counts active graphics startups by token and loads image files only while at least one is
 * active. The registry is shared by all callers, and its lock guards both the token set and the
 * counter.
 */
#include "dlgkit/win/Graphics.h"

#include <QImage>
#include <QImageReader>

#include <mutex>
#include <set>

namespace dlgkit::win {

namespace {

struct Startups {
    std::mutex lock;
    std::set<ULONG_PTR> tokens;
    // Starts at 1, so StartGraphics can use 0 for a failed startup.
    ULONG_PTR next = 1;
};

Startups& Registry()
{
    static Startups startups;
    return startups;
}

} // namespace

int StartGraphics(ULONG_PTR* token, const GraphicsStartupInput* input)
{
    if (!token)
        return GraphicsUnsupportedVersion;
    *token = 0;
    if (!input || input->version != 1)
        return GraphicsUnsupportedVersion;
    Startups& s = Registry();
    std::lock_guard<std::mutex> guard(s.lock);
    *token = s.next++;
    s.tokens.insert(*token);
    return GraphicsOk;
}

void ShutdownGraphics(ULONG_PTR token)
{
    Startups& s = Registry();
    std::lock_guard<std::mutex> guard(s.lock);
    // Erasing an unknown or already ended token changes nothing.
    s.tokens.erase(token);
}

int ActiveGraphicsStartups()
{
    Startups& s = Registry();
    std::lock_guard<std::mutex> guard(s.lock);
    return int(s.tokens.size());
}

QImage LoadGraphicsImage(const CString& path)
{
    if (ActiveGraphicsStartups() == 0)
        return QImage();
    QImageReader reader(path);
    return reader.read();
}

} // namespace dlgkit::win
