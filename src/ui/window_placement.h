#pragma once
// Where the main window sits: its first size and place on the primary screen, and the check
// that brings it back onto a screen after a move or resize left it (partly) off every screen.

class QWidget;

// Width min(1580, 96 % of the primary screen's available width), height min(930, 94 % of its
// height), centred in that area; 1580 x 930 when there is no screen.
void place_window_initially(QWidget& window);

// Nothing for a maximised, full-screen or minimised window. Otherwise the window takes the
// first screen whose available area meets its frame (else the primary screen), is shrunk to fit
// that area and moved inside it; it is resized or moved only when that changes something.
void keep_window_on_screen(QWidget& window);
