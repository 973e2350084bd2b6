#pragma once
// Linux only: hands pending desktop-window events to the window code. Does
// nothing while no window exists.
void pumpWindowEvents();
