#pragma once

// Drives the X server's real pointer and keyboard with xdotool (XTEST), for tests
// that run on an X display.

#include <QPoint>
#include <QStringList>

#include <functional>

namespace dlgkit_test {

// Runs one xdotool command (one word per argument); true once the X server has taken it.
bool Xdo(const QStringList& args);

bool MoveMouse(const QPoint& screen);
bool ButtonDown(int button);
bool ButtonUp(int button);
bool Click(int button); // 4 and 5 turn the wheel up and down
bool Key(const QString& keys);   // e.g. "ctrl+v", "period"
bool Type(const QString& text);

// Processes events until done() holds or timeoutMs passes; answers done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

} // namespace dlgkit_test
