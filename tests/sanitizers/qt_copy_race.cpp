// A deliberate race: one thread writes a buffer while another copies it into QByteArray, a
// copy made inside Qt Core. Under ThreadSanitizer with the tree's suppressions the race must
// be reported.
#include <QByteArray>

#include <thread>

int main()
{
    static char buffer[64];
    std::thread writer([] {
        for (int i = 0; i < 20000; ++i)
            buffer[i % sizeof buffer] = char(i);
    });
    int spaces = 0;
    for (int i = 0; i < 20000; ++i)
        spaces += QByteArray(buffer, sizeof buffer).count(' ');
    writer.join();
    return spaces == -1;
}
