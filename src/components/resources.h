#pragma once

// Makes the pictures compiled into the program available as ":/pictures/...".
// Safe to call any number of times.
void qepInitResources();
