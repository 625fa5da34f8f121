#pragma once

#include <QImage>
#include <QString>

// Makes the pictures compiled into the program available as ":/pictures/...".
// Safe to call any number of times.
void qepInitResources();

// Reads a picture file in the format its suffix names. Left to guess, Qt
// would load every image format plugin to ask each whether it can read the
// file, which costs the window several milliseconds at start-up.
QImage loadPicture(const QString& path);
