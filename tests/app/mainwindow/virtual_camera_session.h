#pragma once

// The whole program in the test's process on the virtual camera: a home folder of its own
// (where recordings go), an advanced access code of its own so that the camera's features
// answer, and the camera, plugged in again after a test that took it away.

#include "CameraSettingsPanel.h"
#include "MainWindow.h"
#include "program_driver.h"

#include <oskora/platform/virtual_camera.h>

#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

class VirtualCameraSession : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
        qputenv("OSKORA_XU_ACCESS_CODE", e2e::randomAccessCode().toLatin1());
        camera = oskora::platform::video::virt::FindCamera("rv1126-2007");
        ASSERT_FALSE(camera.empty());
    }
    void TearDown() override
    {
        namespace virt = oskora::platform::video::virt;
        delete window;
        window = nullptr;
        if (virt::FindCamera("rv1126-2007").empty())
            virt::Plug("rv1126-2007");
    }

    // The settings panel's Apply button.
    QPushButton* applyButton() const
    {
        for (QPushButton* button : window->settingsPanelWidget()->findChildren<QPushButton*>()) {
            if (button->text() == QString::fromUtf8("应用"))
                return button;
        }
        return nullptr;
    }

    QTemporaryDir home;
    std::string camera;
    MainWindow* window = nullptr;
};
