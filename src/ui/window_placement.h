#pragma once
// Where the main window sits: its first size and place on the primary screen, and the check
// that brings it back onto a screen after a move or resize left it (partly) off every screen.

class QRect;
class QWidget;

// Width min(1580, 96 % of the primary screen's available width), height min(930, 94 % of its
// height), centred in that area; 1580 x 930 when there is no screen.
void place_window_initially(QWidget& window);

// Nothing for a maximised, full-screen or minimised window. Otherwise the window takes the
// first screen whose available area meets its frame (else the primary screen), is shrunk to fit
// that area and moved inside it; it is resized or moved only when that changes something.
void keep_window_on_screen(QWidget& window);

// A place and size kept from an earlier run (`geometry`: the frame's position, the client
// area's size). When it shows at least 100 x 50 pixels of some screen's available area, the
// window takes it, shrunk to fit that area and moved inside it, and true is given; otherwise
// (the screen it was on is gone) nothing changes and false is given.
bool place_window_at(QWidget& window, const QRect& geometry);
