// The main window's connections and their handlers.
#include "MainWindow.h"

void MainWindow::initConnections() {}

void MainWindow::onSettingsClicked() {}

void MainWindow::onVideoReady() {}

void MainWindow::startUpdateCheck() {}
